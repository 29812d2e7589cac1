#include "ui/exchange/HXImportScanSheet.h"

#include "model/HXImportController.h"
#include "model/Localization.h"
#include "model/entities/Ping.h"
#include "model/entities/ScanType.h"
#include "model/exchange/ScanBackupFile.h"
#include "model/store/ManagedObjectContext.h"
#include "net/Threading.h"
#include "platform/HXLog.h"
#include "ui/widgets/Alert.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

enum Column { ImportColumn, NameColumn, KindColumn, HostsColumn, LatestPingsColumn, TargetColumn, ReplaceColumn };

// A text of the file or the store as the sheet lays it out: laying a text out costs with its
// length even where only its start shows, so a long one is cut first (never inside a
// surrogate pair) and ends in an ellipsis. Qt elides it further to its room.
QString shortened(const QString &text)
{
    constexpr qsizetype kShownLength = 300;
    if (text.size() <= kShownLength)
        return text;
    qsizetype cut = kShownLength - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QWidget *centred(QWidget *w)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(w);
    return box;
}

} // namespace

HXImportScanSheet::HXImportScanSheet(ManagedObjectContext *context, const QString &path, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_path(path)
{
    setWindowTitle(hxLocalized("Import"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(820, 420);
    auto *layout = new QVBoxLayout(this);
    m_table = new QTableWidget(0, 7, this);
    // Tab leaves the table (the arrow keys move in it).
    m_table->setTabKeyNavigation(false);
    m_table->setHorizontalHeaderLabels(
        { hxLocalized("Import"), hxLocalized("Name"), hxLocalized("Kind"), hxLocalized("Hosts"),
            hxLocalized("Only latest ping"), hxLocalized("Add hosts to scan"), hxLocalized("Replace hosts") });
    m_table->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEnabled(false);
    layout->addWidget(m_table);
    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("importProblems"));
    m_problems->setTextFormat(Qt::PlainText);
    m_problems->setWordWrap(true);
    m_problems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problems->hide();
    layout->addWidget(m_problems);
    auto *statusRow = new QHBoxLayout;
    m_spinner = new QProgressBar(this);
    m_spinner->setRange(0, 0);
    m_spinner->setMaximumWidth(80);
    m_spinner->setTextVisible(false);
    m_spinner->hide();
    m_status = new QLabel(QStringLiteral(" "), this);
    m_status->setTextFormat(Qt::PlainText);
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(m_status, 1);
    layout->addLayout(statusRow);
    auto *buttons = new QDialogButtonBox(this);
    m_closeButton = buttons->addButton(QDialogButtonBox::Close);
    m_importButton = buttons->addButton(hxLocalized("Import"), QDialogButtonBox::AcceptRole);
    // Return is the sheet's own (keyPressEvent): a focused Close must not take it.
    m_closeButton->setAutoDefault(false);
    m_importButton->setAutoDefault(false);
    m_importButton->setDefault(true);
    m_importButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_importButton->setEnabled(false);
    layout->addWidget(buttons);
    connect(m_importButton, &QPushButton::clicked, this, &HXImportScanSheet::startImport);
    connect(m_closeButton, &QPushButton::clicked, this, &HXImportScanSheet::closeWindow);

    // The lists of existing scans are taken before the file is read.
    const ScanBackupLookups lookups = ScanBackupLookups::load(*m_context);
    m_scanNames = lookups.scanNames;
    readFile();
}

HXImportScanSheet::~HXImportScanSheet()
{
    m_readAbandoned->store(true);
    if (m_thread) {
        m_import->cancel();
        m_thread->wait();
    }
    if (m_endingThread)
        m_endingThread->wait();
    // The store holds the import already: the main context gets all of it before the end.
    if (m_merging) {
        ChangeSet rest;
        for (; m_merged < m_toMerge.size(); ++m_merged)
            rest.inserted.insert(m_toMerge.at(m_merged));
        m_context->mergeChanges(rest);
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
    }
}

QString HXImportScanSheet::statusText() const
{
    return m_status->text();
}

void HXImportScanSheet::showStatus(const QString &text)
{
    m_status->setText(shortened(text));
}

void HXImportScanSheet::readFile()
{
    m_spinner->show();
    showStatus(hxLocalized("Reading file…"));
    QPointer<HXImportScanSheet> self(this);
    // The reader is never waited for (a file on a stalled disk or a pipe may not answer): a
    // sheet that goes, or the application quitting, stops it at its next step.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [abandoned = m_readAbandoned] { abandoned->store(true); });
    QThread *reader = QThread::create([self, path = m_path, abandoned = m_readAbandoned] {
        QString error;
        std::optional<ScanBackupDocument> document = ScanBackupDocument::read(path, &error);
        // Records the run would refuse are shown as such before anything is chosen.
        QStringList problems, leftOut;
        QVariantList records;
        for (qsizetype i = 0; document && i < document->size() && !abandoned->load(); ++i) {
            problems << ScanBackupImport::checkRecord(*document, i);
            if (problems.last().isEmpty())
                leftOut << ScanBackupImport::leftOutValues(document->record(i));
            QVariant summary = document->summary(i);
            if (summary.typeId() == QMetaType::QVariantMap) {
                QVariantMap map = summary.toMap();
                if (const auto name = map.find(QStringLiteral("name")); name != map.end())
                    *name = shortened(name->toString());
                summary = map;
            }
            records << summary;
        }
        if (abandoned->load())
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, document = std::move(document), error, problems, leftOut, records] {
                if (!self)
                    return;
                self->m_spinner->hide();
                self->showStatus(QStringLiteral(" "));
                if (!document) {
                    hxLog(QStringLiteral("ERROR: wefD4dddd ") + error);
                    self->refuseFile(error);
                    return;
                }
                self->m_document = *document;
                self->m_recordProblems = problems;
                self->m_leftOutValues = leftOut;
                self->m_records = records;
                self->fillTable();
                self->m_table->setEnabled(true);
                self->m_importButton->setEnabled(true);
                Q_EMIT self->fileRead(true);
            },
            Qt::QueuedConnection);
    });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    reader->start(QThread::LowPriority);
}

void HXImportScanSheet::refuseFile(const QString &reason)
{
    showStatus(hxLocalized("Did fail to read file."));
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = hxLocalized("The file \u201c%1\u201d cannot be imported.").arg(QFileInfo(m_path).fileName());
    alert.informativeText = reason.isEmpty() ? hxLocalized("It could not be read.") : reason;
    alert.parent = this;
    const QPointer<HXImportScanSheet> self(this);
    Alert::run(alert);
    if (!self)
        return; // gone while the alert was open (the application quit)
    Q_EMIT fileRead(false);
    reject();
}

void HXImportScanSheet::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier))) {
        if (m_importButton->isEnabled())
            m_importButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void HXImportScanSheet::fillTable()
{
    m_table->setRowCount(int(m_records.size()));
    for (int row = 0; row < m_records.size(); ++row) {
        const QVariantMap record = m_records.at(row).toMap();
        const QVariant typeValue = record.value(QStringLiteral("type"));
        const std::optional<ScanType> kind = scantype::fromRawValue(typeValue);
        const QString problem = m_recordProblems.value(row);
        auto *import = new QCheckBox;
        import->setChecked(problem.isEmpty()
            && (!record.contains(QStringLiteral("import")) || record.value(QStringLiteral("import")).toBool()));
        import->setEnabled(problem.isEmpty());
        import->setToolTip(problem);
        m_table->setCellWidget(row, ImportColumn, centred(import));
        m_table->setItem(row, NameColumn, new QTableWidgetItem(record.value(QStringLiteral("name")).toString()));
        const QString kindText = kind == ScanType::NetworkScan ? hxLocalized("Network Scan")
            : kind == ScanType::Custom                         ? hxLocalized("Custom Scan")
                                                               : hxLocalized("Unknown");
        m_table->setItem(row, KindColumn, new QTableWidgetItem(kindText));
        m_table->setItem(row, HostsColumn,
            new QTableWidgetItem(QString::number(record.value(QStringLiteral("hostCount")).toLongLong())));
        auto *latest = new QCheckBox;
        latest->setChecked(record.value(QStringLiteral("onlyImportLatestPings")).toBool());
        m_table->setCellWidget(row, LatestPingsColumn, centred(latest));
        auto *target = new QComboBox;
        target->addItem(hxLocalized("New scan"), QVariant());
        for (const QString &name : std::as_const(m_scanNames))
            target->addItem(shortened(name), name);
        const QVariant preset = record.value(QStringLiteral("addHostsToScan"));
        if (preset.typeId() == QMetaType::QString && target->findData(preset) >= 0)
            target->setCurrentIndex(target->findData(preset));
        m_table->setCellWidget(row, TargetColumn, target);
        auto *replace = new QCheckBox;
        replace->setChecked(record.value(QStringLiteral("replaceHosts")).toBool());
        m_table->setCellWidget(row, ReplaceColumn, centred(replace));
        for (QWidget *choice :
            { static_cast<QWidget *>(latest), static_cast<QWidget *>(target), static_cast<QWidget *>(replace) })
            choice->setEnabled(problem.isEmpty());
        for (int column : { NameColumn, KindColumn, HostsColumn }) {
            m_table->item(row, column)->setFlags(Qt::ItemIsEnabled);
            m_table->item(row, column)->setToolTip(problem);
        }
    }
    QStringList problems;
    for (const QString &problem : std::as_const(m_recordProblems))
        if (!problem.isEmpty())
            problems << problem;
    QStringList sections;
    if (!problems.isEmpty())
        sections << hxLocalized("These scans of \u201c%1\u201d cannot be imported:").arg(QFileInfo(m_path).fileName())
                + QLatin1Char('\n') + problems.join(QLatin1Char('\n'));
    if (!m_leftOutValues.isEmpty())
        sections << hxLocalized("Left out of the import:") + QLatin1Char('\n')
                + m_leftOutValues.join(QLatin1Char('\n'));
    m_problems->setText(sections.join(QStringLiteral("\n\n")));
    m_problems->setVisible(!sections.isEmpty());
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
}

void HXImportScanSheet::applyChoices()
{
    const auto checked = [this](int row, int column) {
        QWidget *cell = m_table->cellWidget(row, column);
        auto *box = cell ? cell->findChild<QCheckBox *>() : nullptr;
        return box && box->isChecked();
    };
    for (int row = 0; row < m_records.size(); ++row) {
        if (m_records.at(row).typeId() != QMetaType::QVariantMap)
            continue;
        m_document.setValue(row, QStringLiteral("import"), checked(row, ImportColumn));
        m_document.setValue(row, QStringLiteral("onlyImportLatestPings"), checked(row, LatestPingsColumn));
        m_document.setValue(row, QStringLiteral("replaceHosts"), checked(row, ReplaceColumn));
        const auto *target = qobject_cast<QComboBox *>(m_table->cellWidget(row, TargetColumn));
        if (target && target->currentData().typeId() == QMetaType::QString)
            m_document.setValue(row, QStringLiteral("addHostsToScan"), target->currentData());
        else
            m_document.removeValue(row, QStringLiteral("addHostsToScan"));
    }
}

void HXImportScanSheet::startImport()
{
    if (m_thread)
        return;
    m_importButton->setEnabled(false);
    m_table->setEnabled(false);
    m_spinner->show();
    // The run reads existing objects from the store: pending changes go there first.
    StoreError error;
    if (!m_context->save(&error))
        hxLog(QStringLiteral("Failure to save main context: ") + error.message);
    applyChoices();
    m_import = std::make_unique<ScanBackupImport>(ScanBackupLookups::load(*m_context), m_document);
    QPointer<HXImportScanSheet> self(this);
    const QString importing = hxLocalized("Importing");
    // The run reports far more often than the window can show: only the latest text is kept,
    // and one update at a time waits in the main thread's queue.
    struct PendingStatus
    {
        QMutex mutex;
        QString line;
        bool posted = false;
    };
    auto pending = std::make_shared<PendingStatus>();
    m_import->onStatus = [self, importing, pending](const QString &text) {
        hxLog(text);
        QMutexLocker lock(&pending->mutex);
        pending->line = importing + QStringLiteral(": ") + text;
        if (std::exchange(pending->posted, true))
            return;
        lock.unlock();
        QMetaObject::invokeMethod(
            qApp,
            [self, pending] {
                QMutexLocker lock(&pending->mutex);
                const QString line = pending->line;
                pending->posted = false;
                lock.unlock();
                if (self)
                    self->showStatus(line);
            },
            Qt::QueuedConnection);
    };
    m_import->askChangeToCustom = [self](const QString &networkName) {
        auto answer = ScanBackupImport::DuplicateAnswer::Skip;
        QMetaObject::invokeMethod(
            qApp,
            [self, networkName, &answer] {
                QMessageBox box(self ? static_cast<QWidget *>(self) : nullptr);
                box.setIcon(QMessageBox::Question);
                box.setText(hxLocalized("Potential duplicate found."));
                box.setInformativeText(
                    hxLocalized("There is already a Network Scan for the Network with the name \"%1\".")
                        .arg(shortened(networkName)));
                box.addButton(hxLocalized("Skip"), QMessageBox::RejectRole);
                QPushButton *custom = box.addButton(hxLocalized("Change to Custom Scan"), QMessageBox::AcceptRole);
                box.exec();
                if (box.clickedButton() == custom)
                    answer = ScanBackupImport::DuplicateAnswer::ChangeToCustom;
            },
            Qt::BlockingQueuedConnection);
        return answer;
    };

    // The save is merged here in slices (mergeSlice), not in one pass that would hold the
    // main thread for every imported ping.
    std::shared_ptr<ManagedObjectContext> worker(m_context->newWorkerContext(false).release());
    m_saved = ChangeSet();
    // Pings stay in the store: no list shows the pings of a host it has not loaded, and a
    // host's pings fault in from the store when first asked for. They are left out on the
    // worker's thread, so the main thread never handles a set of every imported ping.
    connect(
        worker.get(), &ManagedObjectContext::didSaveChanges, worker.get(),
        [this](const ChangeSet &changes) {
            ChangeSet shown;
            shown.updated = changes.updated;
            shown.deleted = changes.deleted;
            for (const ObjectID &id : changes.inserted)
                if (id.entity != Ping::entityName())
                    shown.inserted.insert(id);
            QMetaObject::invokeMethod(
                this, [this, shown] { m_saved = shown; }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    m_thread = new QThread(this);
    worker->moveToThread(m_thread);
    ScanBackupImport *import = m_import.get();
    connect(m_thread, &QThread::started, worker.get(), [this, worker, import]() mutable {
        const ScanBackupImport::Outcome outcome = import->run(*worker);
        // The window takes the result in while this thread frees the worker's objects.
        QMetaObject::invokeMethod(
            this, [this, outcome] { runEnded(outcome); }, Qt::QueuedConnection);
        worker.reset();
        QThread::currentThread()->quit();
    });
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start();
}

void HXImportScanSheet::runEnded(ScanBackupImport::Outcome outcome)
{
    m_outcome = outcome;
    m_endingThread = std::exchange(m_thread, nullptr); // it ends by itself and is deleted then
    // The saved changes were queued before the thread's end and have arrived.
    if (m_outcome == ScanBackupImport::Outcome::Finished && !m_saved.isEmpty()) {
        HXImportController::sharedInstance()->setIsDoingAnImport(true);
        m_merging = true;
        ChangeSet changed;
        changed.updated = m_saved.updated;
        changed.deleted = m_saved.deleted;
        m_context->mergeChanges(changed);
        m_toMerge = QList<ObjectID>(m_saved.inserted.cbegin(), m_saved.inserted.cend());
        std::sort(m_toMerge.begin(), m_toMerge.end());
        m_merged = 0;
        // One ID per imported row: let go of on a worker thread, not in this turn of the loop.
        Threading::runBlock(Threading::ThreadType::background, [saved = std::exchange(m_saved, ChangeSet())] {});
        mergeSlice();
        return;
    }
    finishRun();
}

void HXImportScanSheet::mergeSlice()
{
    // A quarter of a frame of work per turn of the event loop.
    constexpr qint64 kSliceMs = 4;
    constexpr qsizetype kBatch = 128;
    QElapsedTimer slice;
    slice.start();
    while (m_merged < m_toMerge.size() && slice.elapsed() < kSliceMs) {
        ChangeSet batch;
        for (const qsizetype end = std::min(m_merged + kBatch, m_toMerge.size()); m_merged < end; ++m_merged)
            batch.inserted.insert(m_toMerge.at(m_merged));
        m_context->mergeChanges(batch);
    }
    if (m_merged < m_toMerge.size()) {
        QTimer::singleShot(0, this, &HXImportScanSheet::mergeSlice);
        return;
    }
    m_merging = false;
    m_toMerge.clear();
    HXImportController::sharedInstance()->setIsDoingAnImport(false);
    finishRun();
}

void HXImportScanSheet::finishRun()
{
    m_spinner->hide();
    const ObjectID last = m_outcome == ScanBackupImport::Outcome::Finished ? m_import->lastTarget() : ObjectID();
    if (m_outcome == ScanBackupImport::Outcome::Finished) {
        // The worker's save was merged before this (queued earlier); announce it now so the
        // sidebar holds the imported scans when one is selected.
        m_context->processPendingChanges();
    }
    if (m_outcome == ScanBackupImport::Outcome::SaveFailed) {
        showStatus(hxLocalized("Did fail to save imported data."));
    } else if (!m_import->refusals().isEmpty() && m_outcome == ScanBackupImport::Outcome::Finished) {
        auto *box = new QMessageBox(QMessageBox::Warning, hxLocalized("Import"),
            hxLocalized("Some scans of the file could not be imported."), QMessageBox::Ok, parentWidget());
        box->setInformativeText(m_import->refusals().join(QLatin1Char('\n')));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    if (m_outcome == ScanBackupImport::Outcome::MissingTarget)
        QApplication::beep();
    if (m_outcome != ScanBackupImport::Outcome::SaveFailed)
        accept();
    Q_EMIT importEnded(m_outcome, last);
}

void HXImportScanSheet::closeWindow()
{
    reject();
}

void HXImportScanSheet::reject()
{
    if (m_import && m_thread)
        m_import->cancel();
    QDialog::reject();
}
