#include "ConnectionCommands.h"

#include "HostCommands.h"
#include "app/AppDelegate.h"
#include "model/Localization.h"
#include "model/entities/Device.h"
#include "model/entities/Port.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "platform/HXLog.h"
#include "platform/UrlHandlers.h"
#include "platform/UserDefaults.h"
#include "ui/widgets/Alert.h"

#include <QAction>
#include <QHostAddress>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {

bool isValidScheme(const QString &scheme)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

// An address or a DNS name, nothing an application could take for an option or more URL.
bool setHost(QUrl &url, const QString &address)
{
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,62})(\\.[A-Za-z0-9_]([A-Za-z0-9_-]{0,62}))*\\.?$"));
    QHostAddress parsed;
    if (parsed.setAddress(address) && parsed.protocol() == QAbstractSocket::IPv4Protocol)
        url.setHost(parsed.toString());
    else if (name.match(address).hasMatch())
        url.setHost(address, QUrl::StrictMode);
    else
        return false;
    return !url.host().isEmpty();
}

// A user name goes percent-encoded; one that starts like an option is refused.
bool setUser(QUrl &url, const QString &user)
{
    if (user.isEmpty() || user.startsWith(QLatin1Char('-')) || user.contains(QChar(0)))
        return false;
    url.setUserName(user, QUrl::DecodedMode);
    return true;
}

bool setPort(QUrl &url, int port)
{
    if (port < 1 || port > 65535)
        return false;
    url.setPort(port);
    return true;
}

int portNumber(const QVariant &value)
{
    bool ok = false;
    const int port = value.toInt(&ok);
    return ok ? port : 0;
}

} // namespace

ConnectionCommands::ConnectionCommands(AppDelegate *application, HostCommands *hostCommands)
    : QObject(hostCommands)
    , m_application(application)
    , m_hostCommands(hostCommands)
{
}

// ---- URLs ---------------------------------------------------------------------------------

QUrl ConnectionCommands::serviceUrl(const QString &scheme, const QString &address)
{
    QUrl url;
    if (!isValidScheme(scheme))
        return {};
    url.setScheme(scheme.toLower());
    if (!setHost(url, address) || !url.isValid())
        return {};
    return url;
}

QUrl ConnectionCommands::sshUrl(const QString &address, const QString &user, int port)
{
    QUrl url = serviceUrl(QStringLiteral("ssh"), address);
    if (url.isEmpty())
        return {};
    // The password stays in the keychain: a URL is seen by other programs and process lists.
    if (!user.isNull() && (!setUser(url, user) || !setPort(url, port)))
        return {};
    return url.isValid() ? url : QUrl();
}

QUrl ConnectionCommands::telnetUrl(const QString &address, const QString &user, int port)
{
    QUrl url = serviceUrl(QStringLiteral("telnet"), address);
    if (url.isEmpty() || !setUser(url, user) || !setPort(url, port))
        return {};
    return url.isValid() ? url : QUrl();
}

// ---- the connect-via menu -----------------------------------------------------------------

QMenu *ConnectionCommands::makeConnectViaMenu(const QList<Device *> &hosts)
{
    auto *menu = new QMenu(hxLocalized("Connect via"));
    menu->setObjectName(QStringLiteral("connectViaMenu"));
    fillConnectViaMenu(menu, hosts);
    return menu;
}

void ConnectionCommands::fillConnectViaMenu(QMenu *menu, const QList<Device *> &hosts)
{
    for (QAction *item : menu->actions()) {
        menu->removeAction(item);
        if (item->parent() == menu)
            item->deleteLater();
    }
    QSet<QString> seen;
    for (Device *host : hosts) {
        for (Port *port : host->ports()) {
            const QString service = port->serviceName();
            if (service.isEmpty() || seen.contains(service))
                continue;
            seen.insert(service);
            const QVariant application = port->defaultApplicationName();
            QString title = service;
            if (!application.isNull() && !application.toString().isEmpty())
                title = application.toString() + QStringLiteral(" (") + service + QLatin1Char(')');
            auto *item = new QAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")), menu);
            item->setObjectName(QStringLiteral("connectVia:") + service);
            item->setData(service);
            item->setIcon(port->defaultApplicationIcon());
            item->setIconVisibleInMenu(true);
            connect(item, &QAction::triggered, this, [this, service] {
                const QList<Device *> hosts = m_hostCommands->hosts();
                if (!hosts.isEmpty())
                    connectVia(hosts, service);
            });
            menu->addAction(item);
        }
    }
    if (!menu->isEmpty() || hosts.isEmpty())
        return;
    QAction *none = menu->addAction(hxLocalized("no services available"));
    none->setObjectName(QStringLiteral("noServicesAvailable"));
    none->setEnabled(false);
    menu->addSeparator();
    QAction *portScan = menu->addAction(hxLocalized("perform Port Scan"));
    portScan->setObjectName(QStringLiteral("startPortScanForHost"));
    DDNetworkInterfaceInfo *network = m_application->interfaceInfo();
    QPointer<Device> first(hosts.first());
    portScan->setEnabled(network && network->anyNetworkIsAvailable());
    connect(portScan, &QAction::triggered, this, [this, first] {
        if (first)
            m_hostCommands->startPortScanForHost(first);
    });
}

// ---- opening services ---------------------------------------------------------------------

void ConnectionCommands::connectVia(const QList<Device *> &hosts, const QString &scheme)
{
    UserDefaults *defaults = m_application->defaults();
    if (hosts.size() > 7 && !defaults->boolForKey(QStringLiteral("SuppressOpenManyPortsAlert"))) {
        bool suppress = false;
        AlertRequest alert;
        alert.style = AlertRequest::Warning;
        alert.message = hxFormat(hxLocalized("Do you really want to open %d %@ connections at once?"),
            { QString::number(hosts.size()), scheme });
        alert.informativeText = hxLocalized("Opening many connections at once may cause performance issues.");
        alert.buttons = { hxLocalized("Continue"), hxLocalized("Cancel") };
        alert.suppressionButtonTitle = hxLocalized("Do not show this warning again.");
        alert.suppressionChecked = &suppress;
        alert.parent = m_application->mainWindow();
        const int answer = Alert::run(alert);
        if (suppress)
            defaults->setBool(true, QStringLiteral("SuppressOpenManyPortsAlert"));
        if (answer != 0)
            return;
    }
    if (scheme == QLatin1String("ssh")) {
        connectViaSSH(hosts);
        return;
    }
    if (scheme == QLatin1String("telnet")) {
        connectViaTelnet(hosts);
        return;
    }
    for (Device *host : hosts)
        openService(host, scheme);
}

void ConnectionCommands::openService(Device *host, const QString &scheme)
{
    bool offered = false;
    for (Port *port : host->ports())
        offered = offered || port->serviceName() == scheme;
    if (!offered || host->ip().isEmpty())
        return;
    const QUrl url = serviceUrl(scheme, host->ip());
    if (url.isEmpty())
        return;
    const QString text = urlText(url);
    const QString desktopId = m_application->defaults()->stringForKey(Port::defaultApplicationKey(scheme));
    if (desktopId.isEmpty()) {
        if (!UrlHandlers::openUrl(text))
            hxLog(QStringLiteral("ERROR: #dff/89"));
        return;
    }
    const ApplicationInfo application = UrlHandlers::applicationInfo(desktopId);
    if (!application.isValid()) {
        if (!UrlHandlers::openUrl(text))
            hxLog(QStringLiteral("ERROR: #Swejr4u83"));
        return;
    }
    // FileZilla's desktop entry takes no URL: its program is started with the URL instead.
    if (desktopId.contains(QLatin1String("filezilla"), Qt::CaseInsensitive) && !application.executable.isEmpty()) {
        launchApplication(application.executable, url);
        return;
    }
    if (!UrlHandlers::openUrl(text, desktopId) && !UrlHandlers::openUrl(text))
        hxLog(QStringLiteral("ERROR: #kKD3F§s"));
}

void ConnectionCommands::launchApplication(const QString &program, const QUrl &fallbackUrl)
{
    if (QProcess::startDetached(program, { urlText(fallbackUrl) }))
        return;
    hxLog(QStringLiteral("WARNING: #389H4hf§d"));
    if (!UrlHandlers::openUrl(urlText(fallbackUrl)))
        hxLog(QStringLiteral("ERROR: #389H4hf§s"));
}

bool ConnectionCommands::hasSSHApplication() const
{
    const QString chosen = m_application->defaults()->stringForKey(QStringLiteral("SSHDefaultApplication"));
    return (!chosen.isEmpty() && UrlHandlers::applicationInfo(chosen).isValid())
        || UrlHandlers::defaultApplicationForScheme(QStringLiteral("ssh")).isValid()
        || !UrlHandlers::applicationsForScheme(QStringLiteral("ssh")).isEmpty();
}

void ConnectionCommands::showNoSSHApplicationAlert()
{
    hxLog(QStringLiteral("WARNING: No application on this computer handles ssh: URLs; an SSH connection needs one "
                         "(for example Remmina, Debian package remmina)."));
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = hxLocalized("No application on this computer opens SSH connections.");
    alert.informativeText = hxLocalized("Halvexo hands an ssh: link to the application that handles such links, and "
                                        "none is installed. Install one, for example Remmina (Debian package "
                                        "\"remmina\"), then try again.");
    alert.parent = m_application->mainWindow();
    Alert::run(alert);
}

void ConnectionCommands::connectViaSSH(const QList<Device *> &hosts)
{
    if (!hasSSHApplication()) {
        showNoSSHApplicationAlert();
        return;
    }
    const QString service = QStringLiteral("SSH");
    for (Device *host : hosts) {
        const QString address = host->ip();
        if (address.isEmpty())
            continue;
        // A host set up for SSH (user, port and a password in the keychain) opens as that user.
        if (host->isSSHScriptReady()) {
            const QUrl url = sshUrl(address, host->sshUsername(), portNumber(host->value(QStringLiteral("sshPort"))));
            if (!openURLWithSSHApplication(url)) {
                hxLog(QStringLiteral("WARNIN: #a=23uz"));
                m_hostCommands->showConnectionSetupAlert(service);
            }
            continue;
        }
        if (!openURLWithSSHApplication(sshUrl(address))) {
            hxLog(QStringLiteral("WARNIN: #83hdjL"));
            m_hostCommands->showConnectionSetupAlert(service);
        }
    }
}

void ConnectionCommands::connectViaTelnet(const QList<Device *> &hosts)
{
    for (Device *host : hosts) {
        const QVariant user = host->value(QStringLiteral("telnetUsername"));
        const int port = portNumber(host->value(QStringLiteral("telnetPort")));
        const QUrl url = user.isNull() ? QUrl() : telnetUrl(host->ip(), user.toString(), port);
        if (url.isEmpty() || !UrlHandlers::openUrl(urlText(url))) {
            m_hostCommands->showConnectionSetupAlert(QStringLiteral("Telnet"),
                user.isNull() ? HostSettingField::TelnetUsername
                    : port < 1    ? HostSettingField::TelnetPort
                                  : HostSettingField::None);
            return;
        }
    }
}

bool ConnectionCommands::openURLWithSSHApplication(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid())
        return false;
    QString desktopId = m_application->defaults()->stringForKey(QStringLiteral("SSHDefaultApplication"));
    if (!desktopId.isEmpty() && !UrlHandlers::applicationInfo(desktopId).isValid()) {
        hxLog(QStringLiteral("WARNING: #43Ff4 - %1 could not be found on this computer.").arg(desktopId));
        desktopId.clear(); // the desktop's handler of ssh URLs
    }
    return UrlHandlers::openUrl(urlText(url), desktopId);
}
