#pragma once

#include <QObject>

class AppDelegate;
class QAction;
class QMenu;

// The export menu of the File menu: the selected scan's host list as CSV, text or PDF, and
// the backup file of all network and custom scans. Owned by the application delegate.
class ExportCommands : public QObject
{
    Q_OBJECT

public:
    explicit ExportCommands(AppDelegate *application);
    ~ExportCommands() override;

    QMenu *exportMenu() const { return m_exportMenu; }

    // Titles the menu with the selected scan and enables the scan's exports.
    void updateState();

private:
    AppDelegate *m_application;
    QMenu *m_exportMenu;
    QAction *m_scanTitle;
    QAction *m_exportCSV;
    QAction *m_exportTXT;
    QAction *m_exportPDF;
    QAction *m_exportAsHALVEXO;
    QAction *m_exportAsXML;
};
