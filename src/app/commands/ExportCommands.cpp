#include "ExportCommands.h"

#include "CommandSupport.h"
#include "app/AppDelegate.h"
#include "model/entities/Scan.h"
#include "ui/exchange/HXExportController.h"
#include "ui/models/HXTreeController.h"

#include <QAction>
#include <QMenu>

ExportCommands::ExportCommands(AppDelegate *application)
    : QObject(application)
    , m_application(application)
{
    m_exportMenu = new QMenu(QStringLiteral("&Export"));
    m_exportMenu->setObjectName(QStringLiteral("exportMenu"));
    m_scanTitle = m_exportMenu->addSection(QStringLiteral("Scan"));
    m_exportCSV = commandsupport::makeAction(this, "exportScanDeviceListToCSV", QStringLiteral("Host List as &CSV…"));
    m_exportTXT = commandsupport::makeAction(this, "exportScanDeviceListToTXT", QStringLiteral("Host List as &Text…"));
    m_exportPDF = commandsupport::makeAction(this, "exportScanDeviceListToPDF", QStringLiteral("Host List as &PDF…"));
    m_exportAsHALVEXO = commandsupport::makeAction(this, "exportAsHALVEXO", QStringLiteral("&Backup of All Scans…"));
    m_exportAsXML = commandsupport::makeAction(this, "exportAsXML", QStringLiteral("Backup of All Scans as &XML…"));
    m_exportMenu->addActions({ m_exportCSV, m_exportTXT, m_exportPDF });
    m_exportMenu->addSeparator();
    m_exportMenu->addActions({ m_exportAsHALVEXO, m_exportAsXML });

    HXExportController *exports = HXExportController::sharedInstance();
    connect(m_exportCSV, &QAction::triggered, exports, &HXExportController::exportScanDeviceListToCSV);
    connect(m_exportTXT, &QAction::triggered, exports, &HXExportController::exportScanDeviceListToTXT);
    connect(m_exportPDF, &QAction::triggered, exports, &HXExportController::exportScanDeviceListToPDF);
    connect(m_exportAsHALVEXO, &QAction::triggered, exports,
        [exports] { exports->exportAllScans(QStringLiteral("halvexo")); });
    connect(m_exportAsXML, &QAction::triggered, exports, [exports] { exports->exportAllScans(QStringLiteral("xml")); });
    connect(m_exportMenu, &QMenu::aboutToShow, this, &ExportCommands::updateState);
}

ExportCommands::~ExportCommands()
{
    delete m_exportMenu;
}

void ExportCommands::updateState()
{
    Scan *scan = m_application->hasStore() ? m_application->scansTreeController()->selectedScan() : nullptr;
    m_scanTitle->setText(scan ? scan->name().value_or(QStringLiteral("Scan")) : QStringLiteral("Scan"));
    for (QAction *action : { m_exportCSV, m_exportTXT, m_exportPDF })
        action->setEnabled(scan != nullptr);
    m_exportAsHALVEXO->setEnabled(m_application->hasStore());
    m_exportAsXML->setEnabled(m_application->hasStore());
}
