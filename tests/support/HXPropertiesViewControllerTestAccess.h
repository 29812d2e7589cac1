#pragma once

#include "ui/inspector/HXPropertiesViewController.h"

#include <QPlainTextEdit>

// What tests read of HXPropertiesViewController that the application does not.
struct HXPropertiesViewControllerTestAccess
{
    static QLabel *scanField(const HXPropertiesViewController *c, HXPropertiesViewController::ScanField f)
    {
        return c->m_scanFields[f];
    }
    static QLabel *domainURLTextField(const HXPropertiesViewController *c, int i)
    {
        return c->m_domainURLTextFields[i];
    }
    static QLabel *ipv6URLTextField(const HXPropertiesViewController *c, int i) { return c->m_ipv6URLTextFields[i]; }
    static QPlainTextEdit *notesTextView(const HXPropertiesViewController *c) { return c->m_notesTextView; }
    // The row of the log table the context menu was opened on (-1: none).
    static void setClickedLogRow(HXPropertiesViewController *c, int row) { c->m_clickedLogRow = row; }
    static int notesHeight(const HXPropertiesViewController *c) { return c->m_notesTextView->maximumHeight(); }
};
