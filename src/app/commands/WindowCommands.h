#pragma once

#include <QObject>

class AppDelegate;
class QAction;

// The Edit menu's standard commands routed to the focused pane, and the window, print, help
// and log-file commands. Owned by the application delegate.
class WindowCommands : public QObject
{
    Q_OBJECT

public:
    explicit WindowCommands(AppDelegate *application);

    QAction *copyAction() const { return m_copy; }
    QAction *selectAllAction() const { return m_selectAll; }
    QAction *findAction() const { return m_find; }
    QAction *preferencesAction() const { return m_preferences; }
    QAction *printAction() const { return m_print; }
    QAction *showHostInfoAction() const { return m_showHostInfo; }
    QAction *showHostSettingsAction() const { return m_showHostSettings; }
    QAction *openLogFileAction() const { return m_openLogFile; }
    QAction *saveLogFileAction() const { return m_saveLogFile; }
    QAction *showFAQWebsiteAction() const { return m_showFAQWebsite; }
    QAction *openHalvexoForIOSWebsiteAction() const { return m_openHalvexoForIOSWebsite; }

    // The last-column sheet, then the print panel, for the sidebar's selected scan.
    void printSelectdScan();
    void copy();
    void selectAll();
    void performFindPanelAction();
    void showHostInfo();
    void showHostSettings();
    // Opens "Halvexo.log" with the desktop's handler, and the previous log file when there is one.
    void openLogFile();
    // Saves a copy of the log (the previous file and the current one) where the user chooses and shows it in the
    // file manager.
    void saveLogFile();
    // Shows a file selected in the desktop's file manager (its folder without one).
    void revealFile(const QString &path);
    // Opens the FAQ in the desktop's viewer.
    void showFAQWebsite();
    // Opens the companion mobile application's web page in the default browser.
    void openHalvexoForIOSWebsite();
    // The FAQ document on disk: the installed one, else the built-in copy written to the
    // cache folder; empty when neither can be had.
    static QString faqDocumentPath();

private:
    bool copyLog(const QString &target);

    AppDelegate *m_application;
    QAction *m_copy;
    QAction *m_selectAll;
    QAction *m_find;
    QAction *m_preferences;
    QAction *m_print;
    QAction *m_showHostInfo;
    QAction *m_showHostSettings;
    QAction *m_openLogFile;
    QAction *m_saveLogFile;
    QAction *m_showFAQWebsite;
    QAction *m_openHalvexoForIOSWebsite;
};
