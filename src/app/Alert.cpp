#include "Alert.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace {
Alert::Handler &handler()
{
    static Alert::Handler h;
    return h;
}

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
    for (int i = 0; i < request.buttons.size(); ++i) {
        QPushButton *b
            = box.addButton(request.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        buttons << b;
        if (i == 0)
            box.setDefaultButton(b);
    }
    if (!request.suppressionButtonTitle.isEmpty())
        box.setCheckBox(new QCheckBox(request.suppressionButtonTitle));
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

void Alert::setHandler(Handler h)
{
    handler() = std::move(h);
}
