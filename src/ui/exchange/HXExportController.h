#pragma once

#include "HostListExportJob.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class Device;
class HXPDFSettingsViewController;
class QTemporaryDir;
class QWidget;
class Scan;
class ScanBackupJob;

// The exports of the scan selected in the sidebar (CSV with chosen columns, the text list,
// PDF), printing it, and the backup file of all network and custom scans. Shared by the
// menu commands and the main window's share button.
class HXExportController : public QObject
{
    Q_OBJECT

public:
    static HXExportController *sharedInstance();
    ~HXExportController() override;

    Scan *selectedScan() const;
    // The host list's current content: the selected scan's hosts as filtered and sorted.
    QList<Device *> arrangedHosts() const;
    QString textExportString() const;
    // A file name made from a scan's name: no path separators, no leading dot, never empty.
    static QString fileNameFor(const QString &name);

    void exportScanDeviceListToCSV();
    void exportScanDeviceListToTXT();
    void exportScanDeviceListToPDF();
    // The writing part of each export, once its file is chosen: the host list is read in
    // slices on the main thread and written by a worker; exportFinished follows.
    void exportCSV(const QString &path, const QStringList &titles);
    void exportTXT(const QString &path);
    void exportPDF(const QString &path);
    // The backup file of every network and custom scan, with the extension "halvexo" or "xml",
    // written off the main thread with its progress in the status line; exportFinished follows.
    void exportAllScans(const QString &suffix);
    // Stops every backup being written (the quit): each leaves its file as it was and ends
    // without an alert.
    void stopBackups();
    // The settings sheet, then the print panel, then the print job.
    void printSelectedScan();

    HXPDFSettingsViewController *pdfSettingsViewController();
    // Renders the selected scan into a PDF in this process's private temporary folder and
    // returns its path; empty when rendering fails.
    QString pdfExportURL();

Q_SIGNALS:
    void exportFinished(const QString &path, bool ok);

private:
    explicit HXExportController(QObject *parent = nullptr);
    QWidget *mainWindow() const;
    // The save panel for an export of the selected scan; empty without a scan or on cancel.
    QString askForScanFile(const QString &suffix) const;
    // Reads the host list's cells in slices, writes on a worker, shows progress in the
    // status line; `what` names the file in a failure alert.
    void runExport(const QString &path, const QString &what, const HostListExportJob::Prefetch &prefetch,
        HostListExportJob::Output start, HostListExportJob::Reader reader, HostListExportJob::Writer writer,
        std::function<void(const QString &)> failed = {});
    void reportWriteFailure(const QString &what, const QString &error) const;
    // One export or backup is done: the status line clears after the last, a failure is shown.
    void endExport(const QString &path, const QString &what, bool ok, const QString &error, bool report = true);

    QPointer<HXPDFSettingsViewController> m_pdfSettings;
    std::unique_ptr<QTemporaryDir> m_temporaryFolder;
    int m_runningExports = 0;
    QList<QPointer<ScanBackupJob>> m_backups;
};
