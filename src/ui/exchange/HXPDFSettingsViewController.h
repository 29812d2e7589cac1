#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QPushButton;

// The sheet that chooses the last column of the printed host list ("PDFLastRowPropertyKey")
// before a PDF export or a print job; Continue stores the choice and calls the handler.
class HXPDFSettingsViewController : public QDialog
{
    Q_OBJECT

public:
    explicit HXPDFSettingsViewController(QWidget *parent = nullptr);

    // The host keys offered, in menu order.
    static QStringList keys();

    void setCompletionHandler(std::function<void()> handler) { m_completionHandler = std::move(handler); }
    // Preselects the stored key and shows the sheet over `parent` without blocking.
    void presentAsSheet(QWidget *parent);
    // Stores the chosen key, closes the sheet and calls the handler.
    void continueAction();

    QComboBox *lastRowInfoKeyPopUpButton() const { return m_popUp; }

private:
    QComboBox *m_popUp;
    QPushButton *m_continueButton;
    std::function<void()> m_completionHandler;
};
