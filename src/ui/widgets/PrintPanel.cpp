#include "PrintPanel.h"

#include <QPrintDialog>
#include <QPrinter>

bool PrintPanel::run(QPrinter *printer, QWidget *parent)
{
    if (handler())
        return handler()(printer);
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

PrintPanel::Handler &PrintPanel::handler()
{
    static Handler h;
    return h;
}
