#pragma once

#include <QObject>
#include <QUrl>

class AppDelegate;
class Device;
class HostCommands;
class QMenu;

// Connecting to the services of hosts: the connect-via menu made from their open ports, and
// opening a service as a URL of its scheme in the application chosen for it in the
// preferences (a desktop-file ID) or in the desktop's handler of the scheme. Every URL is
// built from parts, so a host's address, a user name or a service name can only ever be
// that part of it; applications get the URL as one argument, never through a shell.
class ConnectionCommands : public QObject
{
    Q_OBJECT

public:
    ConnectionCommands(AppDelegate *application, HostCommands *hostCommands);

    // A new menu of the hosts' services, one item per service name (the first port met gives
    // its title and icon); the caller owns it.
    QMenu *makeConnectViaMenu(const QList<Device *> &hosts);
    // Replaces the items of `menu` with those of makeConnectViaMenu().
    void fillConnectViaMenu(QMenu *menu, const QList<Device *> &hosts);

    // Opens the service on every host (asks first when they are many).
    void connectVia(const QList<Device *> &hosts, const QString &scheme);
    void connectViaSSH(const QList<Device *> &hosts);
    void connectViaTelnet(const QList<Device *> &hosts);
    // Opens the URL in the application chosen for SSH; false when it cannot.
    bool openURLWithSSHApplication(const QUrl &url);

    // The URLs; invalid when a part cannot stand where it would go (an empty or malformed
    // address or scheme, a user name or address that an application could read as an option).
    static QUrl serviceUrl(const QString &scheme, const QString &address);
    static QUrl sshUrl(const QString &address, const QString &user = {}, int port = 0);
    static QUrl telnetUrl(const QString &address, const QString &user, int port);
    // The text handed to the application: every part percent-encoded.
    static QString urlText(const QUrl &url) { return url.toString(QUrl::FullyEncoded); }

private:
    // Whether an application can take ssh: URLs: the one chosen for SSH, or any the desktop has.
    bool hasSSHApplication() const;
    // Says (and logs) that no application handles ssh: URLs and how to get one.
    void showNoSSHApplicationAlert();
    void openService(Device *host, const QString &scheme);
    // Runs the program with the URL as its only argument; on failure the desktop's handler
    // opens the URL.
    void launchApplication(const QString &program, const QUrl &fallbackUrl);

    AppDelegate *m_application;
    HostCommands *m_hostCommands;
};
