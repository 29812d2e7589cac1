#pragma once

#include "ui/exchange/HXImportScanSheet.h"

// What tests read of HXImportScanSheet that the application does not.
struct HXImportScanSheetTestAccess
{
    // Why records of the file cannot be imported (each reason once, with how many records it
    // refuses) and which values are left out; hidden when there is nothing to say. It scrolls
    // in the room the table leaves.
    static QLabel *problemsLabel(const HXImportScanSheet *c) { return c->m_problems; }
    static QPushButton *closeButton(const HXImportScanSheet *c) { return c->m_closeButton; }
};
