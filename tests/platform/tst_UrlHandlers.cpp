#include "SignalRecorder.h"
#include "TestEnvironment.h"
#include "platform/UrlHandlers.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Applications per URL scheme from a private set of desktop files and associations. The
// "applications" are a script that records the URL it was given.
class tst_UrlHandlers : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;
    QString m_shareDir;
    QString m_savedDataDirs;

    QString recordFile(const QString &app) const { return m_env.root() + QStringLiteral("/opened-") + app; }

    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }

    void writeApp(const QString &id, const QByteArray &name, const QByteArray &mimeTypes, const QByteArray &icon)
    {
        const QByteArray script = (m_env.root() + QStringLiteral("/record.sh")).toLocal8Bit();
        QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/sh " + script + " "
            + id.toLatin1() + " %u\nMimeType=" + mimeTypes + "\n";
        if (!icon.isEmpty())
            text += "Icon=" + icon + "\n";
        QVERIFY(writeFile(m_env.dataHome() + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"), text));
    }

    QString readRecord(const QString &app)
    {
        QFile f(recordFile(app));
        if (!waitUntil([&] { return f.exists() && f.size() > 0; }, 10000) || !f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll()).trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // GIO reads the application directories once, at its first use: set everything up first.
        m_savedDataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
        m_shareDir = m_env.root() + QStringLiteral("/share");
        QDir().mkpath(m_shareDir);
        qputenv("XDG_DATA_DIRS", m_shareDir.toLocal8Bit());
        QVERIFY(writeFile(m_env.root() + QStringLiteral("/record.sh"),
            "printf '%s\\n' \"$2\" > \"$(dirname \"$0\")/opened-$1.part\"\n"
            "mv \"$(dirname \"$0\")/opened-$1.part\" \"$(dirname \"$0\")/opened-$1\"\n"));
        writeApp(
            QStringLiteral("term-a"), "Term A", "x-scheme-handler/ssh;x-scheme-handler/telnet;", "utilities-terminal");
        writeApp(QStringLiteral("term-b"), "Term B", "x-scheme-handler/ssh;", "");
        writeApp(QStringLiteral("viewer"), "Viewer", "x-scheme-handler/vnc;", "/opt/viewer/icon.png");
        // The index that update-desktop-database writes; GIO lists handlers by type from it.
        QVERIFY(writeFile(m_env.dataHome() + QStringLiteral("/applications/mimeinfo.cache"),
            "[MIME Cache]\nx-scheme-handler/ssh=term-a.desktop;term-b.desktop;\n"
            "x-scheme-handler/telnet=term-a.desktop;\nx-scheme-handler/vnc=viewer.desktop;\n"
            "x-scheme-handler/rdp=broken.desktop;\n"));
        QVERIFY(writeFile(m_env.configHome() + QStringLiteral("/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/ssh=term-b.desktop\n"));
        // A desktop file that names a program that does not exist.
        QVERIFY(writeFile(m_env.dataHome() + QStringLiteral("/applications/broken.desktop"),
            "[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/program %u\n"
            "MimeType=x-scheme-handler/rdp;\n"));
    }

    void cleanupTestCase() { qputenv("XDG_DATA_DIRS", m_savedDataDirs.toLocal8Bit()); }

    void applicationsPerScheme()
    {
        const QList<ApplicationInfo> ssh = UrlHandlers::applicationsForScheme(QStringLiteral("ssh"));
        QStringList ids;
        for (const ApplicationInfo &app : ssh)
            ids << app.desktopId;
        ids.sort();
        QCOMPARE(ids, (QStringList { QStringLiteral("term-a.desktop"), QStringLiteral("term-b.desktop") }));
        QCOMPARE(UrlHandlers::applicationsForScheme(QStringLiteral("SSH")), ssh);

        const ApplicationInfo a = UrlHandlers::applicationInfo(QStringLiteral("term-a.desktop"));
        QVERIFY(ssh.contains(a));
        QCOMPARE(a.name, QStringLiteral("Term A"));
        QCOMPARE(a.iconName, QStringLiteral("utilities-terminal"));
        QCOMPARE(a.path, m_env.dataHome() + QStringLiteral("/applications/term-a.desktop"));
        QVERIFY(UrlHandlers::applicationInfo(QStringLiteral("term-b.desktop")).iconName.isEmpty());
        QCOMPARE(UrlHandlers::applicationInfo(QStringLiteral("viewer.desktop")).iconName,
            QStringLiteral("/opt/viewer/icon.png"));

        QVERIFY(UrlHandlers::applicationsForScheme(QStringLiteral("afp")).isEmpty());
        QVERIFY(UrlHandlers::applicationsForScheme(QString()).isEmpty());
    }

    void defaultHandlers_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("desktopId");
        QTest::newRow("chosen in mimeapps.list") << QStringLiteral("ssh") << QStringLiteral("term-b.desktop");
        QTest::newRow("only handler") << QStringLiteral("telnet") << QStringLiteral("term-a.desktop");
        QTest::newRow("none") << QStringLiteral("afp") << QString();
    }
    void defaultHandlers()
    {
        QFETCH(QString, scheme);
        QTEST(UrlHandlers::defaultApplicationForScheme(scheme).desktopId, "desktopId");
    }

    void installedApplications()
    {
        QCOMPARE(UrlHandlers::applicationInfo(QStringLiteral("term-a.desktop")).name, QStringLiteral("Term A"));
        QVERIFY(!UrlHandlers::applicationInfo(QStringLiteral("not-installed.desktop")).isValid());
        QVERIFY(!UrlHandlers::applicationInfo(QString()).isValid());
    }

    void openInTheChosenOrTheDefaultApplication()
    {
        const QString url = QStringLiteral("ssh://admin@198.18.0.5:2222");
        QString error;
        QVERIFY2(UrlHandlers::openUrl(url, QStringLiteral("term-a.desktop"), &error), qPrintable(error));
        QCOMPARE(readRecord(QStringLiteral("term-a")), url);

        QVERIFY2(UrlHandlers::openUrl(url, QString(), &error), qPrintable(error));
        QCOMPARE(readRecord(QStringLiteral("term-b")), url);
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("desktopId");
        QTest::newRow("not installed") << QStringLiteral("ssh://198.18.0.5") << QStringLiteral("gone.desktop");
        QTest::newRow("no handler for the scheme") << QStringLiteral("afp://198.18.0.5") << QString();
        QTest::newRow("program missing") << QStringLiteral("rdp://198.18.0.5") << QStringLiteral("broken.desktop");
    }
    void openFailures()
    {
        QFETCH(QString, url);
        QFETCH(QString, desktopId);
        QString error;
        QVERIFY(!UrlHandlers::openUrl(url, desktopId, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_UrlHandlers)
#include "tst_UrlHandlers.moc"
