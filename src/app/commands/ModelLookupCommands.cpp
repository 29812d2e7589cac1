#include "ModelLookupCommands.h"

#include "app/AppDelegate.h"
#include "model/Localization.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Device.h"
#include "platform/HXLog.h"
#include "platform/UrlHandlers.h"
#include "platform/UserDefaults.h"
#include "ui/widgets/Alert.h"

#include <QMainWindow>
#include <QUrl>

const QString ModelLookupCommands::applicationIDKey = QStringLiteral("ModelLookupApplicationID");
const QString ModelLookupCommands::applicationNameKey = QStringLiteral("ModelLookupApplicationName");
const QString ModelLookupCommands::applicationWebPageKey = QStringLiteral("ModelLookupApplicationWebPage");
const QString ModelLookupCommands::searchAddressKey = QStringLiteral("ModelLookupSearchAddress");
const QString ModelLookupCommands::linkEntryKey = QStringLiteral("modelLookupURL");

namespace {

// A text that can be opened: a well-formed absolute URL.
bool isOpenableURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.isRelative();
}

} // namespace

ModelLookupCommands::ModelLookupCommands(AppDelegate *application, QObject *parent)
    : QObject(parent)
    , m_application(application)
{
}

QString ModelLookupCommands::setting(const QString &key) const
{
    static const QHash<QString, QString> defaults = {
        { applicationIDKey, QStringLiteral("mactracker.desktop") },
        { applicationNameKey, QStringLiteral("Mactracker") },
        { applicationWebPageKey, QStringLiteral("https://mactracker.ca/") },
        { searchAddressKey, QStringLiteral("https://everymac.com/ultimate-mac-lookup/?search_keywords=") },
    };
    const QString value = m_application->defaults() ? m_application->defaults()->stringForKey(key) : QString();
    return value.isEmpty() ? defaults.value(key) : value;
}

void ModelLookupCommands::openInModelLookupApplication(const QList<Device *> &hosts)
{
    if (UrlHandlers::applicationInfo(setting(applicationIDKey)).isValid()) {
        for (Device *host : hosts) {
            const std::optional<Device::ModelIDInfo> info = host->modelIDInfos();
            if (!info || !info->contains(linkEntryKey))
                continue;
            const QString link = info->value(linkEntryKey);
            if (!isOpenableURL(link)) {
                hxLog(QStringLiteral("WARNING: #3Jhr530=dM"));
                continue;
            }
            UrlHandlers::openUrl(link);
        }
        return;
    }

    const QString name = setting(applicationNameKey);
    AlertRequest alert;
    alert.style = AlertRequest::Informational;
    alert.message = hxFormat(hxLocalized("%@ is not installed on this computer."), { name });
    alert.informativeText = hxFormat(hxLocalized("%@ is a free application with detailed information on every Mac "
                                                 "ever made. Macs with a model identifier can be looked up in it "
                                                 "directly from Halvexo."),
        { name });
    alert.buttons = { hxLocalized("Free Download"), hxLocalized("Cancel") };
    alert.parent = m_application->mainWindow();
    if (Alert::run(alert) != 0)
        return;
    const QString page = setting(applicationWebPageKey);
    if (!isOpenableURL(page)) {
        hxLog(QStringLiteral("WARNING: #3nU§rneM"));
        return;
    }
    UrlHandlers::openUrl(page);
}

void ModelLookupCommands::searchModelLookupWebsite(const QList<Device *> &hosts)
{
    if (hosts.isEmpty()) {
        AlertSound::beep();
        return;
    }
    QString text = setting(searchAddressKey);
    for (Device *host : hosts)
        if (const QString modelID = host->modelID(); !modelID.isEmpty())
            text += modelID + QLatin1Char(';');
    if (!isOpenableURL(text)) {
        hxLog(QStringLiteral("ERROR: #e3ijnU§"));
        return;
    }
    UrlHandlers::openUrl(text);
}
