#pragma once

#include "ui/widgets/Alert.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/PrintPanel.h"

// Tests answer the modal panels at once in place of the user; an empty handler shows them again.
struct AlertTestAccess
{
    static void setHandler(Alert::Handler handler) { Alert::handler() = std::move(handler); }
};

struct FilePanelTestAccess
{
    static void setHandler(FilePanel::Handler handler) { FilePanel::handler() = std::move(handler); }
};

struct PrintPanelTestAccess
{
    static void setHandler(PrintPanel::Handler handler) { PrintPanel::handler() = std::move(handler); }
};
