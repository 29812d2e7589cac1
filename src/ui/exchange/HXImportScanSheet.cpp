#include "ui/exchange/HXImportScanSheet.h"

#include "model/HXImportController.h"
#include "model/Localization.h"
#include "model/entities/Ping.h"
#include "model/entities/ScanType.h"
#include "model/exchange/ScanBackupFile.h"
#include "model/store/ManagedObjectContext.h"
#include "net/Threading.h"
#include "platform/HXLog.h"
#include "platform/HugePages.h"
#include "ui/exchange/HXImportRecordsModel.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/HXFittingScrollArea.h"
#include "ui/widgets/HXLeanTableView.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

using Records = HXImportRecordsModel;

QString shortened(const QString &text)
{
    return Records::shortened(text);
}

// Lines of the problems label past which the rest is only counted: a label lays out every
// line it holds.
constexpr qsizetype kShownLines = ScanBackupImport::kShownRefusals;
// Rows the table keeps on screen beside the problems.
constexpr int kTableRows = 6;
// Rows whose texts size the columns.
constexpr int kSizedRows = 100;

QStringList groupedReasons(const QStringList &reasons, const QList<qsizetype> &counts)
{
    return ScanBackupImport::groupedRefusals(reasons, counts);
}

} // namespace

// What the reader hands to the window: the document and, read off it on the reader's thread,
// a row per record and the reasons that refuse records (each once, with its count).
struct HXImportScanSheet::ReadResult
{
    std::optional<ScanBackupDocument> document;
    QString error;
    std::vector<Records::Record> records;
    Records::Extents extents;
    QStringList names;
    QStringList problems;
    QList<qsizetype> problemCounts;
    QStringList leftOut;
};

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
    m_model = new HXImportRecordsModel(this);
    m_table = new HXLeanTableView(this);
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(Records::TargetColumn, new HXImportTargetDelegate(m_table));
    m_table->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
        | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Tab leaves the table (the arrow keys move in it).
    m_table->setTabKeyNavigation(false);
    m_table->horizontalHeader()->setSectionResizeMode(Records::NameColumn, QHeaderView::Stretch);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // A long name is elided on its row, not wrapped into lines the row has no height for.
    m_table->setWordWrap(false);
    m_table->setEnabled(false);
    // Rows enough to choose from whatever the problems below take; the sheet's extra height is
    // the table's.
    m_table->setMinimumHeight(kTableRows * m_table->verticalHeader()->defaultSectionSize()
        + m_table->horizontalHeader()->sizeHint().height() + 2 * m_table->frameWidth());
    layout->addWidget(m_table, 1);
    m_problems = new QLabel;
    m_problems->setObjectName(QStringLiteral("importProblems"));
    m_problems->setTextFormat(Qt::PlainText);
    m_problems->setWordWrap(true);
    m_problems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The problems take the height they need, and scroll in what is left.
    m_problemsArea = new HXFittingScrollArea(this);
    m_problemsArea->setObjectName(QStringLiteral("importProblemsArea"));
    m_problemsArea->setWidget(m_problems);
    m_problemsArea->hide();
    layout->addWidget(m_problemsArea);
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
    stopImport();
    if (m_thread)
        m_thread->wait();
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
    // The file's tree and the rows can be millions of nodes: freed on a thread of their own.
    Threading::runBlock(Threading::ThreadType::background,
        [document = std::exchange(m_document, {}), import = std::shared_ptr<ScanBackupImport>(std::move(m_import)),
            rows = m_model->takeRecords()] {});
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
    // sheet that closes, or the application quitting, stops it at its next step.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [abandoned = m_readAbandoned] { abandoned->store(true); });
    QThread *reader = QThread::create([self, path = m_path, scanNames = m_scanNames, abandoned = m_readAbandoned] {
        auto result = std::make_shared<ReadResult>();
        result->document = ScanBackupDocument::read(path, &result->error, abandoned.get());
        const ScanBackupDocument *document = result->document ? &*result->document : nullptr;
        QHash<QString, qint32> targets, reasons;
        for (qint32 i = 0; i < scanNames.size(); ++i)
            targets.insert(scanNames.at(i), i);
        // Records the run would refuse are shown as such before anything is chosen; a reason
        // that refuses many records is kept once.
        const qsizetype count = document ? document->size() : 0;
        result->records.reserve(size_t(count));
        adviseHugePages(result->records.data(), result->records.capacity() * sizeof(Records::Record));
        // Records refused for the same values in a row share one reason, looked up once.
        ScanBackupImport::LastRefusal last;
        QString lastProblem;
        qint32 lastReason = -1;
        for (qsizetype i = 0; i < count && !abandoned->load(); ++i) {
            Records::Record row;
            const QString problem = ScanBackupImport::checkRecord(*document, i, &last);
            if (!problem.isEmpty()) {
                if (lastReason < 0 || problem.constData() != lastProblem.constData()
                    || problem.size() != lastProblem.size()) {
                    auto reason = reasons.constFind(problem);
                    if (reason == reasons.cend()) {
                        reason = reasons.insert(problem, qint32(result->problems.size()));
                        result->problems << problem;
                        result->problemCounts << 0;
                    }
                    lastProblem = problem;
                    lastReason = *reason;
                }
                row.problem = lastReason;
                ++result->problemCounts[row.problem];
            } else if (result->leftOut.size() <= kShownLines) { // only what the label shows
                result->leftOut << ScanBackupImport::leftOutValues(document->record(i));
            }
            if (const std::optional<ScanBackupDocument::Summary> summary = document->summary(i)) {
                if (!summary->name.isEmpty()) {
                    row.name = qint32(result->names.size());
                    result->names << shortened(summary->name);
                }
                row.hosts = summary->hostCount;
                row.kind = summary->type == ScanType::NetworkScan ? Records::Kind::NetworkScan
                    : summary->type == ScanType::Custom           ? Records::Kind::Custom
                                                                  : Records::Kind::Unknown;
                row.import = row.problem < 0 && summary->import;
                row.latestPings = summary->onlyImportLatestPings;
                row.replaceHosts = summary->replaceHosts;
                if (summary->addHostsToScan)
                    row.target = targets.value(*summary->addHostsToScan, -1);
            }
            result->extents.add(row);
            result->records.push_back(std::move(row));
        }
        if (abandoned->load())
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, abandoned, result]() mutable {
                if (!self || abandoned->load()) {
                    // Closed meanwhile: nothing of it is freed here.
                    Threading::runBlock(Threading::ThreadType::background, [result = std::move(result)] {});
                    return;
                }
                self->m_spinner->hide();
                self->showStatus(QStringLiteral(" "));
                if (!result->document) {
                    hxLog(QStringLiteral("ERROR: wefD4dddd ") + result->error);
                    self->refuseFile(result->error);
                    return;
                }
                self->fillTable(*result);
                Threading::runBlock(Threading::ThreadType::background, [result = std::move(result)] {});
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

void HXImportScanSheet::fillTable(ReadResult &result)
{
    m_document = std::exchange(result.document, std::nullopt).value();
    m_model->setRecords(std::exchange(result.records, {}), std::exchange(result.names, {}), result.problems,
        m_scanNames, std::exchange(result.extents, {}));
    const QStringList problems = groupedReasons(result.problems, result.problemCounts);
    QStringList leftOut = result.leftOut.mid(0, kShownLines);
    if (result.leftOut.size() > kShownLines)
        leftOut << hxLocalized("… and more.");
    QStringList sections;
    if (!problems.isEmpty())
        sections << hxLocalized("These scans of \u201c%1\u201d cannot be imported:").arg(QFileInfo(m_path).fileName())
                + QLatin1Char('\n') + problems.join(QLatin1Char('\n'));
    if (!leftOut.isEmpty())
        sections << hxLocalized("Left out of the import:") + QLatin1Char('\n') + leftOut.join(QLatin1Char('\n'));
    m_problems->setText(sections.join(QStringLiteral("\n\n")));
    m_problemsArea->setVisible(!sections.isEmpty());
    // Widths from the rows on screen and those around them: laying out the texts of a thousand
    // rows held the window for tens of ms.
    m_table->horizontalHeader()->setResizeContentsPrecision(kSizedRows);
    m_table->resizeColumnsToContents();
    fitColumnsToTheirTexts();
    m_table->horizontalHeader()->setSectionResizeMode(Records::NameColumn, QHeaderView::Stretch);
}

// A row past those measured can hold a wider kind, host count or target: those columns fit the
// widest of the few texts each can show, with the room a row's text is given.
void HXImportScanSheet::fitColumnsToTheirTexts()
{
    if (m_model->rowCount() == 0)
        return;
    QHeaderView *header = m_table->horizontalHeader();
    const QFontMetrics metrics(m_table->font());
    const int grid = m_table->showGrid() ? 1 : 0;
    for (const int column : { Records::KindColumn, Records::HostsColumn, Records::TargetColumn }) {
        const QModelIndex sample = m_model->index(std::max(m_table->lineAt(0), 0), column);
        const int room = m_table->sizeHintForIndex(sample).width()
            - metrics.horizontalAdvance(sample.data().toString());
        int widest = header->sectionSize(column);
        for (const QString &text : m_model->columnTexts(column))
            widest = std::max(widest, metrics.horizontalAdvance(text) + room + grid);
        header->resizeSection(column, widest);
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
    // The run logs what it imports itself, counted: the progress is only shown.
    m_import->onStatus = [self, importing, pending](const QString &text) {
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
                if (self)
                    self->m_question = &box;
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
    // The run takes the rows' choices and the reasons found here (the file's nodes stay as
    // read), gathered on its thread: a million rows would hold the window. The table is disabled
    // until the run ends, and the sheet waits for the run before its model goes.
    connect(m_thread, &QThread::started, worker.get(),
        [this, worker, import, records = &m_model->records(), problems = m_model->problems(),
            scanNames = m_scanNames]() mutable {
            std::vector<ScanBackupImport::Choice> choices;
            choices.reserve(records->size());
            for (const Records::Record &r : *records)
                choices.push_back({ r.problem, r.target, r.import, r.latestPings, r.replaceHosts });
            import->setChoices(std::move(choices), problems, scanNames);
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
        box->setInformativeText(groupedReasons(m_import->refusals(), m_import->refusalCounts()).join(u'\n'));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    if (m_outcome == ScanBackupImport::Outcome::MissingTarget)
        QApplication::beep();
    if (m_outcome != ScanBackupImport::Outcome::SaveFailed)
        accept();
    Q_EMIT importEnded(m_outcome, last);
}

void HXImportScanSheet::stopImport()
{
    if (!m_thread)
        return;
    m_import->abandon();
    // The run waits for the answer of a question open below this call: it ends once that is
    // gone, at its next cancel point.
    if (m_question) {
        m_question->reject();
        return;
    }
    m_thread->wait();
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
