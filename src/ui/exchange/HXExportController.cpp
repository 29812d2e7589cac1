#include "HXExportController.h"

#include "HXCSVColumnChooser.h"
#include "HXPDFSettingsViewController.h"
#include "PrintView.h"
#include "ScanBackupJob.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/exchange/HostListExport.h"
#include "platform/HXLog.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/PrintPanel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <algorithm>

HXExportController *HXExportController::sharedInstance()
{
    static QPointer<HXExportController> instance;
    if (!instance)
        instance = new HXExportController(QCoreApplication::instance());
    return instance;
}

HXExportController::HXExportController(QObject *parent)
    : QObject(parent)
{
}

HXExportController::~HXExportController() = default;

Scan *HXExportController::selectedScan() const
{
    ApplicationServices *application = ApplicationServices::shared();
    HXTreeController *tree = application ? application->scansTreeController() : nullptr;
    return tree ? tree->selectedScan() : nullptr;
}

QList<Device *> HXExportController::arrangedHosts() const
{
    QList<Device *> hosts;
    ApplicationServices *application = ApplicationServices::shared();
    if (HXArrayController *controller = application ? application->hostsArrayController() : nullptr)
        for (ManagedObject *object : controller->arrangedObjects())
            if (auto *host = qobject_cast<Device *>(object))
                hosts << host;
    return hosts;
}

QString HXExportController::textExportString() const
{
    Scan *scan = selectedScan();
    const std::optional<QString> name = scan ? scan->name() : std::nullopt;
    return hostlistexport::text(name ? QVariant(*name) : QVariant(), arrangedHosts());
}

QString HXExportController::fileNameFor(const QString &name)
{
    QString result;
    for (const QChar c : name)
        result += (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            ? QLatin1Char('-')
            : c;
    result = result.trimmed();
    while (result.startsWith(QLatin1Char('.')))
        result.remove(0, 1);
    return result.isEmpty() ? QStringLiteral("Scan") : result.left(200);
}

QWidget *HXExportController::mainWindow() const
{
    HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController();
    return controller ? controller->window() : nullptr;
}

void HXExportController::reportWriteFailure(const QString &what, const QString &error) const
{
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = QStringLiteral("The %1 could not be saved.").arg(what);
    alert.informativeText = error;
    alert.parent = mainWindow();
    Alert::run(alert);
}

// ---- host list ----------------------------------------------------------------------------

QString HXExportController::askForScanFile(const QString &suffix) const
{
    Scan *scan = selectedScan();
    if (!scan)
        return {};
    return FilePanel::run({ FilePanelRequest::Save, QStringLiteral("Export to %1").arg(suffix.toUpper()),
        fileNameFor(scan->name().value_or(QString())), suffix, mainWindow() });
}

namespace {
// What the texts of the keys read from the store: to-many lists, the newest pings, vendors.
HostListExportJob::Prefetch prefetchFor(const QStringList &keys)
{
    static const QHash<QString, QString> lists { { QStringLiteral("dnsListText"), QStringLiteral("dnsNames") },
        { QStringLiteral("ipv6ListText"), QStringLiteral("ipv6Addresses") },
        { QStringLiteral("portListText"), QStringLiteral("ports") } };
    static const QStringList fromPings { QStringLiteral("lastRefresh"), QStringLiteral("lastActivity"),
        QStringLiteral("pingTime"), QStringLiteral("originalStatusText"), QStringLiteral("localizedOriginalStatusText") };
    HostListExportJob::Prefetch prefetch;
    for (const QString &key : keys) {
        if (lists.contains(key))
            prefetch.relationships << lists.value(key);
        prefetch.latestPings |= fromPings.contains(key);
        prefetch.vendors |= key == QLatin1String("vendor");
    }
    return prefetch;
}
} // namespace

void HXExportController::runExport(const QString &path, const QString &what,
    const HostListExportJob::Prefetch &prefetch, HostListExportJob::Output start, HostListExportJob::Reader reader,
    HostListExportJob::Writer writer, std::function<void(const QString &)> failed)
{
    auto *job = new HostListExportJob(
        arrangedHosts(), prefetch, std::move(start), std::move(reader), std::move(writer), this);
    const QString file = QFileInfo(path).fileName();
    const auto statusbar = [] { return HXViewControllerManager::sharedInstance()->statusbarViewController(); };
    connect(job, &HostListExportJob::progressed, this, [statusbar, file](qsizetype done, qsizetype total) {
        if (HXStatusbarViewController *bar = statusbar())
            bar->showProgress(QStringLiteral("Exporting “%1”: %2 of %3 hosts")
                                  .arg(file, QLocale().toString(qint64(done)), QLocale().toString(qint64(total))),
                done, total);
    });
    connect(job, &HostListExportJob::writing, this, [statusbar, file] {
        if (HXStatusbarViewController *bar = statusbar())
            bar->showProgress(QStringLiteral("Saving “%1”…").arg(file), 0, 0);
    });
    connect(job, &HostListExportJob::finished, this, [this, what, failed, path](bool ok, const QString &error) {
        if (!ok && failed)
            failed(error);
        endExport(path, what, ok, error);
    });
    ++m_runningExports;
    job->start();
}

void HXExportController::endExport(const QString &path, const QString &what, bool ok, const QString &error, bool report)
{
    HXStatusbarViewController *bar = HXViewControllerManager::sharedInstance()->statusbarViewController();
    if (--m_runningExports == 0 && bar)
        bar->hideProgress();
    if (!ok && report)
        reportWriteFailure(what, error);
    Q_EMIT exportFinished(path, ok);
}

void HXExportController::exportScanDeviceListToCSV()
{
    if (!selectedScan())
        return;
    HXCSVColumnChooser::present(mainWindow(), [this](const QStringList &titles) {
        const QString path = askForScanFile(QStringLiteral("csv"));
        if (!path.isEmpty())
            exportCSV(path, titles);
    });
}

void HXExportController::exportCSV(const QString &path, const QStringList &titles)
{
    QStringList unknown;
    const hostlistexport::CsvLayout layout = hostlistexport::csvLayout(titles, &unknown);
    for (qsizetype i = 0; i < unknown.size(); ++i)
        hxLog(QStringLiteral("WRNING: #DKJ280"));
    runExport(
        path, QStringLiteral("CSV file"), prefetchFor(layout.keys), { hostlistexport::csvHeaderLine(layout), {} },
        [layout, dates = std::make_shared<hostlistexport::DateTexts>()](
            const Device *host, qsizetype, HostListExportJob::Output &out) {
            hostlistexport::appendCsvLine(host, layout, out.bytes, *dates);
        },
        [path](const HostListExportJob::Output &out, qsizetype, QString *error) {
            return hostlistexport::writeFile(path, out.bytes, error);
        });
}

void HXExportController::exportScanDeviceListToTXT()
{
    const QString path = askForScanFile(QStringLiteral("txt"));
    if (!path.isEmpty())
        exportTXT(path);
}

void HXExportController::exportTXT(const QString &path)
{
    Scan *scan = selectedScan();
    const std::optional<QString> name = scan ? scan->name() : std::nullopt;
    runExport(
        path, QStringLiteral("text file"), prefetchFor({ QStringLiteral("localizedOriginalStatusText") }),
        { hostlistexport::textHeading(hostlistexport::nullText(name ? QVariant(*name) : QVariant())), {} },
        [](const Device *host, qsizetype position, HostListExportJob::Output &out) {
            hostlistexport::appendTextLine(host, position, out.bytes);
        },
        [path](const HostListExportJob::Output &out, qsizetype, QString *error) {
            return hostlistexport::writeFile(path, out.bytes, error);
        },
        [](const QString &error) { hxLog(QStringLiteral("Could not export to txt file: \"%1\"").arg(error)); });
}

// ---- PDF and print ------------------------------------------------------------------------

HXPDFSettingsViewController *HXExportController::pdfSettingsViewController()
{
    if (!m_pdfSettings)
        m_pdfSettings = new HXPDFSettingsViewController(mainWindow());
    return m_pdfSettings;
}

QString HXExportController::pdfExportURL()
{
    Scan *scan = selectedScan();
    if (!scan)
        return {};
    // A folder only this user can read, never a guessable name in a shared one.
    if (!m_temporaryFolder || !m_temporaryFolder->isValid())
        m_temporaryFolder = std::make_unique<QTemporaryDir>();
    if (!m_temporaryFolder->isValid()) {
        hxLog(QStringLiteral("WARNING: #32ft2d"));
        return {};
    }
    const QString name = scan->name().value_or(QString());
    const QString path = m_temporaryFolder->filePath(fileNameFor(name) + QStringLiteral(".pdf"));
    QFile::remove(path);
    bool rendered = false;
    {
        QPdfWriter writer(path);
        writer.setTitle(name);
        writer.setCreator(QStringLiteral("Halvexo"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        rendered = PrintView(scan, arrangedHosts()).render(&writer);
    }
    if (!rendered || !QFile::exists(path)) {
        hxLog(QStringLiteral("WARNING: #32ft2d"));
        return {};
    }
    return path;
}

void HXExportController::exportScanDeviceListToPDF()
{
    HXPDFSettingsViewController *sheet = pdfSettingsViewController();
    sheet->setCompletionHandler([this] {
        const QString path = askForScanFile(QStringLiteral("pdf"));
        if (!path.isEmpty())
            exportPDF(path);
    });
    sheet->presentAsSheet(mainWindow());
}

void HXExportController::exportPDF(const QString &path)
{
    Scan *scan = selectedScan();
    if (!scan)
        return;
    const QString key = PrintView::lastColumnKey();
    runExport(
        path, QStringLiteral("PDF file"), prefetchFor({ QStringLiteral("pingTime"), key }), {},
        [key](const Device *host, qsizetype, HostListExportJob::Output &out) {
            const PrintView::Row row = PrintView::rowFor(host, key);
            out.texts << row.ip << row.responseTime << row.last;
        },
        // The page's texts are read here; fonts, layout and drawing are the worker's.
        [path, title = scan->name().value_or(QString()), description = scan->descriptionText1().value_or(QString()),
            created = PrintView::createdText()](const HostListExportJob::Output &out, qsizetype, QString *error) {
            const QList<QString> &cells = out.texts;
            QList<PrintView::Row> rows;
            rows.reserve(cells.size() / 3);
            for (qsizetype i = 0; i + 2 < cells.size(); i += 3)
                rows << PrintView::Row { cells.at(i), cells.at(i + 1), cells.at(i + 2) };
            PrintView view(title, description, rows, created);
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            bool rendered = false;
            {
                QPdfWriter writer(&buffer);
                writer.setTitle(title);
                writer.setCreator(QStringLiteral("Halvexo"));
                writer.setPageSize(QPageSize(QPageSize::A4));
                rendered = view.render(&writer);
            }
            if (!rendered) {
                *error = QStringLiteral("The page could not be rendered.");
                return false;
            }
            return hostlistexport::writeFile(path, buffer.data(), error);
        },
        [](const QString &error) { hxLog(QStringLiteral("WARNING: #sduidhi6 -%1").arg(error)); });
}

void HXExportController::printSelectedScan()
{
    HXPDFSettingsViewController *sheet = pdfSettingsViewController();
    sheet->setCompletionHandler([this] {
        Scan *scan = selectedScan();
        if (!scan)
            return;
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(scan->name().value_or(QString()));
        if (!PrintPanel::run(&printer, mainWindow()))
            return;
        if (!PrintView(scan, arrangedHosts()).render(&printer))
            hxLog(QStringLiteral("WARNING: #32ft2d"));
    });
    sheet->presentAsSheet(mainWindow());
}

// ---- backup -------------------------------------------------------------------------------

void HXExportController::exportAllScans(const QString &suffix)
{
    ApplicationServices *application = ApplicationServices::shared();
    ManagedObjectContext *context = application ? application->managedObjectContext() : nullptr;
    if (!context)
        return;
    const bool xml = suffix.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0;
    const QString path = FilePanel::run({ FilePanelRequest::Save,
        xml ? QStringLiteral("Back Up All Scans as XML") : QStringLiteral("Back Up All Scans"),
        QStringLiteral("Scans.") + suffix.toLower(), suffix.toLower(), mainWindow() });
    if (path.isEmpty())
        return;
    auto *job = new ScanBackupJob(context, path);
    const auto showProgress = [file = QFileInfo(path).fileName()](qsizetype done, qsizetype total) {
        if (HXStatusbarViewController *bar = HXViewControllerManager::sharedInstance()->statusbarViewController())
            bar->showProgress(QStringLiteral("Backing up all scans to “%1”…").arg(file), done, total);
    };
    connect(job, &ScanBackupJob::progressed, this, showProgress);
    auto ended = std::make_shared<bool>(false);
    connect(job, &ScanBackupJob::finished, this, [this, job, path, ended](bool ok, const QString &error) {
        *ended = true;
        endExport(path, QStringLiteral("backup file"), ok, error, !job->isStopped());
    });
    // A job whose context ends first (the quit) stops without finishing.
    connect(job, &QObject::destroyed, this, [this, ended] {
        if (!*ended)
            --m_runningExports;
    });
    m_backups.removeAll(nullptr);
    m_backups << job;
    ++m_runningExports;
    showProgress(0, 0);
    job->start();
}

void HXExportController::stopBackups()
{
    for (const QPointer<ScanBackupJob> &job : std::as_const(m_backups))
        if (job)
            job->stop();
}
