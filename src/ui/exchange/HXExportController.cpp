#include "HXExportController.h"

#include "HXCSVColumnChooser.h"
#include "HXPDFSettingsViewController.h"
#include "PrintView.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/exchange/HostListExport.h"
#include "model/exchange/ScanBackupFile.h"
#include "platform/HXLog.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/PrintPanel.h"

#include <QCoreApplication>
#include <QFile>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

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

void HXExportController::exportScanDeviceListToCSV()
{
    if (!selectedScan())
        return;
    HXCSVColumnChooser::present(mainWindow(), [this](const QStringList &titles) {
        const QString path = askForScanFile(QStringLiteral("csv"));
        if (path.isEmpty())
            return;
        QStringList unknown;
        const QByteArray bytes = hostlistexport::csv(arrangedHosts(), titles, &unknown);
        for (qsizetype i = 0; i < unknown.size(); ++i)
            hxLog(QStringLiteral("WRNING: #DKJ280"));
        QString error;
        if (!hostlistexport::writeFile(path, bytes, &error))
            reportWriteFailure(QStringLiteral("CSV file"), error);
    });
}

void HXExportController::exportScanDeviceListToTXT()
{
    const QString path = askForScanFile(QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    QString error;
    if (!hostlistexport::writeFile(path, textExportString().toUtf8(), &error)) {
        hxLog(QStringLiteral("Could not export to txt file: \"%1\"").arg(error));
        reportWriteFailure(QStringLiteral("text file"), error);
    }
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
        if (path.isEmpty())
            return;
        const QString rendered = pdfExportURL();
        QFile file(rendered);
        QString error = QStringLiteral("The page could not be rendered.");
        if (!rendered.isEmpty() && file.open(QIODevice::ReadOnly)
            && hostlistexport::writeFile(path, file.readAll(), &error)) {
            file.close();
            file.remove();
            return;
        }
        file.remove();
        hxLog(QStringLiteral("WARNING: #sduidhi6 -%1").arg(error));
        reportWriteFailure(QStringLiteral("PDF file"), error);
    });
    sheet->presentAsSheet(mainWindow());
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
    const QString path = FilePanel::run({ FilePanelRequest::Save, QStringLiteral("Export to %1").arg(suffix.toUpper()),
        QStringLiteral("Scans.") + suffix.toLower(), suffix.toLower(), mainWindow() });
    if (path.isEmpty())
        return;
    QString error;
    if (!scanbackup::write(*context, path, &error))
        reportWriteFailure(QStringLiteral("backup file"), error);
}
