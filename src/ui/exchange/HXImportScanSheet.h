#pragma once

#include "model/exchange/ScanBackupImport.h"
#include "model/store/ManagedObjectContext.h"
#include "ui/widgets/HXLeanTableView.h"

#include <QDialog>
#include <QPointer>
#include <QVariant>
#include <atomic>
#include <memory>

class ManagedObjectContext;
class QLabel;
class QMessageBox;
class QProgressBar;
class HXFittingScrollArea;
class HXImportRecordsModel;
class QPushButton;
class QThread;

// The import sheet: reads a backup file in the background, lists its scan records with the
// choices per record, and runs the import on a worker context on its own thread.
class HXImportScanSheet : public QDialog
{
    Q_OBJECT

public:
    HXImportScanSheet(ManagedObjectContext *context, const QString &path, QWidget *parent = nullptr);
    ~HXImportScanSheet() override;

    // True while the run writes and while its objects are brought into the main context.
    bool isRunning() const { return m_thread != nullptr || m_merging; }
    QString statusText() const;
    QString path() const { return m_path; }
    QPushButton *importButton() const { return m_importButton; }
    // The records, one row each (HXImportRecordsModel): the choices are check boxes of the
    // model and the target's menu its editor.
    HXLeanTableView *tableView() const { return m_table; }

    void startImport();
    // Ends a running import at once, its save included (nothing of it is kept), and waits
    // for its thread: for a quit.
    void stopImport();
    // Closes the sheet; a running import stops at its next cancel point.
    void closeWindow();
    // Close and Escape: a running import stops at its next cancel point.
    void reject() override;

protected:
    // Return presses Import once it is enabled and never closes the sheet.
    void keyPressEvent(QKeyEvent *event) override;

Q_SIGNALS:
    // The file was read (ok) or could not be (the sheet then closes).
    void fileRead(bool ok);
    // The run ended; `lastScan` is the target of the last imported record when it saved.
    void importEnded(ScanBackupImport::Outcome outcome, const ObjectID &lastScan);

private:
    friend struct HXImportScanSheetTestAccess;

    struct ReadResult;
    void readFile();
    // Tells the user why the file cannot be imported, then closes the sheet.
    void refuseFile(const QString &reason);
    void fillTable(ReadResult &result);
    void fitColumnsToTheirTexts();
    void showStatus(const QString &text);
    void runEnded(ScanBackupImport::Outcome outcome);
    // Brings the saved objects into the main context a slice at a time, so the window keeps
    // answering; then finishRun().
    void mergeSlice();
    void finishRun();

    ManagedObjectContext *m_context;
    QString m_path;
    ScanBackupDocument m_document;
    // Set when the sheet closes or goes: the file's reader, if still at work, stops at its next
    // step, and what it read is freed on its own thread.
    std::shared_ptr<std::atomic<bool>> m_readAbandoned = std::make_shared<std::atomic<bool>>(false);
    QStringList m_scanNames;
    HXImportRecordsModel *m_model;
    QLabel *m_status;
    QLabel *m_problems;
    HXFittingScrollArea *m_problemsArea;
    QProgressBar *m_spinner;
    HXLeanTableView *m_table;
    QPushButton *m_importButton;
    QPushButton *m_closeButton;
    QThread *m_thread = nullptr;
    QPointer<QThread> m_endingThread; // freeing the worker after the run ended
    std::unique_ptr<ScanBackupImport> m_import;
    QPointer<QMessageBox> m_question; // the duplicate question while it is open
    ScanBackupImport::Outcome m_outcome = ScanBackupImport::Outcome::Cancelled;
    ChangeSet m_saved;
    QList<ObjectID> m_toMerge;
    qsizetype m_merged = 0;
    bool m_merging = false;
};
