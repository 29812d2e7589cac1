#include "UpdaterDelegate.h"

#include "platform/HXLog.h"
#include "platform/UserDefaults.h"

std::optional<int> UpdaterDelegate::bestValidUpdate(const QList<UpdateItem> &items) const
{
    if (m_defaults && m_defaults->boolForKey(QStringLiteral("DownloadBetaVersions"))) {
        hxLog(QStringLiteral("Use Beta Version if available..."));
        return std::nullopt;
    }
    for (int i = 0; i < items.size(); ++i) {
        const UpdateItem &item = items.at(i);
        if (item.title.contains(QStringLiteral("BETA"), Qt::CaseSensitive))
            continue;
        hxLog(QStringLiteral("Found ") + item.title + QStringLiteral(" (") + item.version + QStringLiteral(")"));
        return i;
    }
    return std::nullopt;
}
