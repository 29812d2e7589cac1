#pragma once

#include "FixtureProcess.h"
#include "NetworkLab.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

// One system bus and one avahi daemon, in the calling namespace or in a host namespace.
class AvahiSite
{
public:
    AvahiSite(const QString &dir, const QString &hostName, const QString &interface, const QString &ns = {})
        : m_dir(dir)
        , m_hostName(hostName)
        , m_interface(interface)
        , m_ns(ns)
    {
        QDir().mkpath(m_dir + "/run");
        write("bus.conf",
            "<busconfig><type>system</type><listen>unix:path=" + m_dir
                + "/bus.sock</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                  "<allow own=\"*\"/><allow send_type=\"method_call\"/><allow send_destination=\"*\" "
                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n");
        write("avahi.conf",
            "[server]\nhost-name=" + hostName + "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + interface
                + "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\n"
                  "publish-workstation=no\n");
    }
    QString busAddress() const { return "unix:path=" + m_dir + "/bus.sock"; }
    // The daemon started next publishes no IPv6 address for its host: a resolve of one stays unanswered.
    void publishNoIPv6Address() { append("avahi.conf", "publish-aaaa-on-ipv4=no\n"); }

    bool startBus() { return start(m_bus, { "dbus-daemon", "--config-file=" + m_dir + "/bus.conf", "--nofork", "--print-address=1" }, "unix:"); }
    // The daemon's pid file is fixed: each daemon gets a private /run/avahi-daemon. With a
    // folder of .service files, the daemon publishes those (it reads /etc/avahi/services).
    bool startDaemon(const QString &servicesDir = {})
    {
        const QString services
            = servicesDir.isEmpty() ? QString() : "mount --bind " + servicesDir + " /etc/avahi/services && ";
        return start(m_daemon,
            { "unshare", "-m", "sh", "-c",
                "mount --bind " + m_dir + "/run /run/avahi-daemon && " + services + "exec avahi-daemon -f " + m_dir
                    + "/avahi.conf --no-drop-root --no-chroot --no-rlimits" },
            "Server startup complete");
    }
    // Writes `count` service files of one type into dir: instances "<prefix> 1".."<prefix> N",
    // ports from 10001, TXT "n=<i>".
    static bool writeServiceFiles(const QString &dir, int count, const QString &type, const QString &prefix)
    {
        if (!QDir().mkpath(dir))
            return false;
        for (int i = 1; i <= count; ++i) {
            QFile file(dir + QStringLiteral("/s%1.service").arg(i));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(QStringLiteral("<?xml version=\"1.0\" standalone='no'?>\n<service-group><name>%1 %2</name>"
                                      "<service><type>%3</type><port>%4</port><txt-record>n=%2</txt-record>"
                                      "</service></service-group>\n")
                           .arg(prefix)
                           .arg(i)
                           .arg(type)
                           .arg(10000 + i)
                           .toUtf8());
        }
        return true;
    }
    // Lines of the daemon's output that contain the text.
    int outputCount(const QString &text) const { return int(m_daemon.output().count(text)); }
    void stopDaemon() { m_daemon.stop(); }
    bool publish(FixtureProcess &process, const QStringList &args)
    {
        return start(process, QStringList { "avahi-publish", "-s" } + args, "Established under name");
    }
    QString output() const { return m_daemon.output(); }

private:
    void write(const QString &name, const QString &text, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(m_dir + "/" + name);
        file.open(mode);
        file.write(text.toUtf8());
    }
    // The configuration's last section is [publish].
    void append(const QString &name, const QString &text) { write(name, text, QIODevice::Append); }
    bool start(FixtureProcess &process, const QStringList &argv, const QString &ready)
    {
        QStringList command = QStringList { "env", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress() } + argv;
        if (!m_ns.isEmpty())
            command = QStringList { "netns", "exec", m_ns } + command;
        const QString program = m_ns.isEmpty() ? command.takeFirst() : QStringLiteral("ip");
        return process.start(program, command, ready, 10000);
    }

    QString m_dir, m_hostName, m_interface, m_ns;
    FixtureProcess m_bus, m_daemon;
};

// The scanner's site on the lab bridge and host 1's site, each with its system bus running
// (daemons not yet); this process's system bus becomes the scanner's.
struct AvahiLabSites
{
    std::unique_ptr<AvahiSite> scanner;
    std::unique_ptr<AvahiSite> host;

    bool startBuses(const QString &dir, const NetworkLab &lab)
    {
        if (!QDir().mkpath(QStringLiteral("/run/avahi-daemon")) || !QDir().mkpath(dir + "/scanner")
            || !QDir().mkpath(dir + "/host"))
            return false;
        scanner = std::make_unique<AvahiSite>(dir + "/scanner", "scanner", "br0");
        host = std::make_unique<AvahiSite>(dir + "/host", "hostone", "eth0", lab.hostNamespace(1));
        if (!scanner->startBus() || !host->startBus())
            return false;
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", scanner->busAddress().toUtf8());
        return true;
    }
};
