#include "HXImportScanViewController.h"

#include "model/Localization.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"
#include "ui/exchange/HXImportScanSheet.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/Alert.h"

#include <QFileInfo>
#include <QWidget>

bool HXImportScanViewController::takesFile(const QString &path, QWidget *alertParent)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("halvexo"))
        return true;
    AlertSound::beep();
    hxLog(QStringLiteral("WARNING: #6gOhuY - filetype ") + suffix + QStringLiteral(" is not supported."));
    AlertRequest alert;
    alert.message = hxLocalized("The file \u201c%1\u201d cannot be imported.").arg(QFileInfo(path).fileName());
    // A backup saved as XML holds the same as one saved as ".halvexo": only its name is in the way.
    alert.informativeText = suffix.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0
        ? hxLocalized("Halvexo imports backup files whose names end in \u201c.halvexo\u201d. To import a backup "
                      "saved with File \u25b8 Export \u25b8 Backup of All Scans as XML\u2026, rename the file so "
                      "that its name ends in \u201c.halvexo\u201d and import it again.")
        : hxLocalized("Halvexo imports backup files whose names end in \u201c.halvexo\u201d (in lower case).");
    alert.parent = alertParent;
    Alert::run(alert);
    return false;
}

void HXImportScanViewController::present()
{
    hxLog(QStringLiteral("Import of ") + m_documentURL.toLocalFile() + QStringLiteral(" requested."));
    if (m_sheet) {
        // One import at a time: the file waits for the user, never silently.
        AlertRequest alert;
        alert.style = AlertRequest::Warning;
        alert.message = QStringLiteral("The file \u201c%1\u201d cannot be imported now.")
                            .arg(QFileInfo(m_documentURL.toLocalFile()).fileName());
        alert.informativeText = m_sheet->isVisible()
            ? QStringLiteral(
                "The import of \u201c%1\u201d is still open. Finish or close it, then open this file again.")
                  .arg(QFileInfo(m_sheet->path()).fileName())
            : QStringLiteral("The import of \u201c%1\u201d is still stopping. Open this file again in a moment.")
                  .arg(QFileInfo(m_sheet->path()).fileName());
        alert.parent = m_sheet->isVisible() ? static_cast<QWidget *>(m_sheet) : m_window.data();
        Alert::run(alert);
        return;
    }
    if (m_context) {
        m_sheet = new HXImportScanSheet(m_context, m_documentURL.toLocalFile(), m_window);
        connect(m_sheet, &QDialog::finished, m_sheet, [sheet = m_sheet] {
            // A cancelled run still holds its thread until its next cancel point.
            if (!sheet->isRunning())
                sheet->deleteLater();
        });
        connect(m_sheet, &HXImportScanSheet::importEnded, this,
            [this, sheet = m_sheet](ScanBackupImport::Outcome, const ObjectID &lastScan) {
                if (!sheet->isVisible())
                    sheet->deleteLater();
                if (lastScan.isNull() || !m_context || !m_tree)
                    return;
                if (auto *scan = qobject_cast<Scan *>(m_context->existingObject(lastScan)))
                    m_tree->selectScan(scan);
            });
        m_sheet->open();
    }
    Q_EMIT presented(m_documentURL);
}
