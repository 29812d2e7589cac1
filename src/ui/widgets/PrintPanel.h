#pragma once

#include <functional>

class QPrinter;
class QWidget;

// The print panel. Production shows a QPrintDialog; tests install a handler that sets up the
// printer (a PDF file, for one) and answers at once.
class PrintPanel
{
public:
    // True when the user chose to print; the printer then holds the chosen settings.
    static bool run(QPrinter *printer, QWidget *parent);

    using Handler = std::function<bool(QPrinter *)>;

private:
    friend struct PrintPanelTestAccess;
    // Answers in place of the dialog while set.
    static Handler &handler();
};
