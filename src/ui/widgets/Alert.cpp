#include "Alert.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {
int runMessageBox(const AlertRequest &request)
{
    QMessageBox box(request.parent);
    switch (request.style) {
    case AlertRequest::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertRequest::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case AlertRequest::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setWindowTitle(QStringLiteral("Halvexo"));
    box.setText(request.message);
    box.setInformativeText(request.informativeText);
    if (request.parent)
        box.setWindowModality(Qt::WindowModal);
    QList<QAbstractButton *> buttons;
    QAbstractButton *escape = nullptr;
    for (int i = 0; i < request.buttons.size(); ++i) {
        const QString &title = request.buttons.at(i);
        // Only a button titled "Cancel" answers Escape and the close box; every other
        // button needs an explicit click (a destructive second button must never be the
        // answer of a dismissal).
        const bool cancel = title == QLatin1String("Cancel");
        QPushButton *b = box.addButton(title,
            i == 0 ? QMessageBox::AcceptRole : cancel ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        buttons << b;
        if (i == request.defaultButton)
            box.setDefaultButton(b);
        if (cancel && !escape)
            escape = b;
    }
    if (!request.suppressionButtonTitle.isEmpty())
        box.setCheckBox(new QCheckBox(request.suppressionButtonTitle));
    if (!escape && request.buttons.size() == 1)
        escape = buttons.first();
    if (!escape) {
        // Escape and the close box leave the alert without choosing any button.
        QPushButton *dismiss = box.addButton(QMessageBox::Cancel);
        dismiss->hide();
        escape = dismiss;
    }
    box.setEscapeButton(escape);
    box.exec();
    if (request.suppressionChecked)
        *request.suppressionChecked = box.checkBox() && box.checkBox()->isChecked();
    return buttons.indexOf(box.clickedButton());
}
} // namespace

int Alert::run(const AlertRequest &request)
{
    if (handler())
        return handler()(request);
    return runMessageBox(request);
}

Alert::Handler &Alert::handler()
{
    static Handler h;
    return h;
}
