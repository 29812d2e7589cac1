#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// One modal question to the user. Production shows a QMessageBox; tests install a handler
// that answers at once, so the code paths behind alerts run headless.
struct AlertRequest
{
    enum Style { Informational, Warning, Critical };
    Style style = Warning;
    QString message;
    QString informativeText;
    QStringList buttons { QStringLiteral("OK") };
    int defaultButton = 0; // index of the button that Return chooses (Cancel for destructive questions)
    QWidget *parent = nullptr; // shown window-modal over it when set (a sheet)
    // A check box under the text when titled; its state is written to *suppressionChecked.
    QString suppressionButtonTitle;
    bool *suppressionChecked = nullptr;
};

class Alert
{
public:
    // Index of the chosen button in request.buttons; -1 when the alert was left otherwise
    // (Escape or the close box, unless a button is titled "Cancel" or it is the only one).
    static int run(const AlertRequest &request);

    using Handler = std::function<int(const AlertRequest &)>;

private:
    friend struct AlertTestAccess;
    // Answers in place of the message box while set.
    static Handler &handler();
};
