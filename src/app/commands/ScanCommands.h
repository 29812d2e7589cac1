#pragma once

#include "model/entities/HeaderType.h"

#include <QObject>

class AppDelegate;
class Header;
class QAction;
class Scan;

// The main menu's commands on scans and the sheets that create them: each a QAction made
// once, connected to its method here, shown in the menu bar and wherever a pane offers it.
// The application delegate owns this object; updateState() is part of its update pass.
class ScanCommands : public QObject
{
    Q_OBJECT

public:
    explicit ScanCommands(AppDelegate *application);

    QAction *scanCurrentNetworkAction() const { return m_scanCurrentNetwork; }
    QAction *createNewCustomScanAction() const { return m_createNewCustomScan; }
    QAction *createNewFolderAction() const { return m_createNewFolder; }
    QAction *newSmartFolderAction() const { return m_newSmartFolder; }
    QAction *editSmartFolderAction() const { return m_editSmartFolder; }
    QAction *newHostAction() const { return m_newHost; }
    QAction *importAction() const { return m_import; }
    QAction *startStopRefreshAction() const { return m_startStopRefresh; }
    QAction *startStopMonitoringAction() const { return m_startStopMonitoring; }
    QAction *stopAllMonitoringAction() const { return m_stopAllMonitoring; }
    QAction *deleteSelectedScanAction() const { return m_deleteSelectedScan; }
    QAction *deleteAllNetworkScansAction() const { return m_deleteAllNetworkScans; }
    QAction *deleteAllCustomScansAction() const { return m_deleteAllCustomScans; }
    QAction *checkRulesAction() const { return m_checkRules; }

    // Texts and enabling after the sidebar's selected scan.
    void updateState();

    // ---- commands -----------------------------------------------------------------------
    void scanCurrentNetwork();
    void createNewCustomScanViewController();
    void createNewFolder();
    void sheetNewSmartFolderViewController();
    void sheetEditSmartFolderViewController();
    void sheetNewHostViewController();
    void importXMLDocument();
    void startStopRefreshSelectedScan();
    void startStopMonitoringSelectedScan();
    void stopAllScansFromMonitoring();
    void deleteSelectedScan();
    void deleteAllNetworkScans();
    void deleteAllCustomScans();
    void checkRules();

    // Where the no-rules alert's "Go to Preferences" leads: the rules pane of the
    // preferences window (a no-op until that window exists).
    void showRulesPreferences();

private:
    Scan *selectedScan() const;
    void deleteAllScansOf(Header *header, bool networkScans);
    // The stored section of the kind when it holds scans, else null.
    Header *sectionWithScans(HeaderType type) const;

    AppDelegate *m_application;
    QAction *m_scanCurrentNetwork;
    QAction *m_createNewCustomScan;
    QAction *m_createNewFolder;
    QAction *m_newSmartFolder;
    QAction *m_editSmartFolder;
    QAction *m_newHost;
    QAction *m_import;
    QAction *m_startStopRefresh;
    QAction *m_startStopMonitoring;
    QAction *m_stopAllMonitoring;
    QAction *m_deleteSelectedScan;
    QAction *m_deleteAllNetworkScans;
    QAction *m_deleteAllCustomScans;
    QAction *m_checkRules;
};
