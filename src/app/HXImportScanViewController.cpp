#include "HXImportScanViewController.h"

#include "platform/HXLog.h"

void HXImportScanViewController::present()
{
    hxLog(QStringLiteral("Import of ") + m_documentURL.toLocalFile() + QStringLiteral(" requested."));
    Q_EMIT presented(m_documentURL);
}
