#include "PrintPanel.h"

#include <QPrintDialog>
#include <QPrinter>

namespace {
PrintPanel::Handler &handler()
{
    static PrintPanel::Handler h;
    return h;
}
} // namespace

bool PrintPanel::run(QPrinter *printer, QWidget *parent)
{
    if (handler())
        return handler()(printer);
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void PrintPanel::setHandler(Handler handler_)
{
    handler() = std::move(handler_);
}
