#include "HostStoreFixture.h"
#include "UserDefaultsTestAccess.h"
#include "model/entities/Port.h"
#include "platform/NotificationHub.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QSignalSpy>

// The shared Port of a number: its service name and description from the services table,
// and the desktop application that opens the service, from a private set of desktop files.
class tst_PortEntity : public QObject
{
    Q_OBJECT

private:
    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }

    void writeApp(const QString &id, const QByteArray &name, const QByteArray &mimeTypes)
    {
        const QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name
            + "\nExec=/bin/true %u\nIcon=utilities-terminal\nMimeType=" + mimeTypes + "\n";
        QVERIFY(writeFile(f->environment.dataHome() + QStringLiteral("/applications/") + id, text));
    }

    std::unique_ptr<HostStoreFixture> f;
    QByteArray m_savedDataDirs;

private Q_SLOTS:
    void initTestCase()
    {
        // GIO reads the application folders once, at its first use: one environment for all.
        f = std::make_unique<HostStoreFixture>();
        m_savedDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", (f->environment.root() + QStringLiteral("/share")).toLocal8Bit());
        writeApp(QStringLiteral("term-a.desktop"), "Term A", "x-scheme-handler/ssh;x-scheme-handler/telnet;");
        writeApp(QStringLiteral("term-b.desktop"), "Term B", "x-scheme-handler/ssh;");
        QVERIFY(writeFile(f->environment.dataHome() + QStringLiteral("/applications/mimeinfo.cache"),
            "[MIME Cache]\nx-scheme-handler/ssh=term-a.desktop;term-b.desktop;\n"
            "x-scheme-handler/telnet=term-a.desktop;\n"));
        QVERIFY(writeFile(f->environment.configHome() + QStringLiteral("/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/ssh=term-a.desktop\n"
            "x-scheme-handler/telnet=term-a.desktop\n"));
    }

    void cleanupTestCase()
    {
        f.reset();
        qputenv("XDG_DATA_DIRS", m_savedDataDirs);
    }

    void onePortPerNumber()
    {
        Port *a = Port::uniquePortNumber(22, f->context.get());
        Port *b = Port::uniquePortNumber(22, f->context.get());
        QVERIFY(a);
        QCOMPARE(a, b);
        QVERIFY(a->hasObservers());
        f->reopenStore();
        QCOMPARE(f->context->fetch<Port>(FetchRequest(Port::entityName())).size(), 1);
        Port *back = Port::uniquePortNumber(22, f->context.get());
        QVERIFY(back->hasObservers()); // registered again when fetched
    }

    void serviceNameAndDescription_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("hasComment");
        QTest::newRow("ssh") << 22 << "ssh"
                             << "SSHDefaultApplication" << true;
        QTest::newRow("afp") << 548 << "afp"
                             << "AFPDefaultApplication" << true;
        QTest::newRow("telnet uses the registered key") << 23 << "telnet"
                                                        << "TelnetDefaultApplication" << true;
        QTest::newRow("unknown port") << 65001 << "65001"
                                      << "65001DefaultApplication" << false;
    }

    void serviceNameAndDescription()
    {
        QFETCH(int, number);
        QFETCH(QString, service);
        QFETCH(QString, key);
        QFETCH(bool, hasComment);
        Port *port = Port::uniquePortNumber(number, f->context.get());
        QCOMPARE(port->serviceName(), service);
        QCOMPARE(Port::defaultApplicationKey(port->serviceName()), key);
        QCOMPARE(!port->comment().isNull(), hasComment);
        QVERIFY(UserDefaultsTestAccess::registeredDefaults(UserDefaults::standard()).contains(key) || number == 65001);
    }

    void applicationOfAService()
    {
        // No choice stored: the desktop's default handler of the scheme.
        Port *ssh = Port::uniquePortNumber(22, f->context.get());
        QVERIFY(ssh->defaultApplicationBundleIdentifier().isNull());
        QCOMPARE(ssh->defaultApplicationPath().toString(),
            f->environment.dataHome() + QStringLiteral("/applications/term-a.desktop"));
        QCOMPARE(ssh->defaultApplicationName().toString(), QStringLiteral("Term A"));

        // A chosen application; the Port follows the default it observes.
        QSignalSpy spy(ssh, &ManagedObject::valueChanged);
        f->setDefault(QStringLiteral("SSHDefaultApplication"), QStringLiteral("term-b.desktop"));
        QCOMPARE(HostStoreFixture::changedKeys(spy),
            (QStringList { QStringLiteral("defaultApplicationBundleIdentifier"),
                QStringLiteral("defaultApplicationIcon"), QStringLiteral("defaultApplicationPath"),
                QStringLiteral("defaultApplicationName") }));
        QCOMPARE(ssh->defaultApplicationBundleIdentifier().toString(), QStringLiteral("term-b.desktop"));
        QCOMPARE(ssh->defaultApplicationName().toString(), QStringLiteral("Term B"));

        // A chosen application that is not installed: no path, no name, no fallback.
        f->setDefault(QStringLiteral("SSHDefaultApplication"), QStringLiteral("gone.desktop"));
        QVERIFY(ssh->defaultApplicationPath().isNull());
        QVERIFY(ssh->defaultApplicationName().isNull());
        f->setDefault(QStringLiteral("SSHDefaultApplication"), QString(QLatin1String("")));
        QCOMPARE(ssh->defaultApplicationName().toString(), QStringLiteral("Term A"));

        // Telnet reads the registered key and finds the desktop's handler.
        Port *telnet = Port::uniquePortNumber(23, f->context.get());
        QCOMPARE(telnet->defaultApplicationName().toString(), QStringLiteral("Term A"));
        QSignalSpy telnetSpy(telnet, &ManagedObject::valueChanged);
        f->setDefault(QStringLiteral("TelnetDefaultApplication"), QStringLiteral("term-b.desktop"));
        QVERIFY(HostStoreFixture::changedKeys(telnetSpy).contains(QStringLiteral("defaultApplicationName")));
        QCOMPARE(telnet->defaultApplicationName().toString(), QStringLiteral("Term B"));
        f->setDefault(QStringLiteral("TelnetDefaultApplication"), QString(QLatin1String("")));

        // A number as scheme has no handler.
        Port *unknown = Port::uniquePortNumber(65001, f->context.get());
        QVERIFY(unknown->defaultApplicationPath().isNull());
        QVERIFY(unknown->defaultApplicationName().isNull());
    }

    void serviceNameResetNotification()
    {
        Port *port = Port::uniquePortNumber(548, f->context.get());
        QCOMPARE(port->serviceName(), QStringLiteral("afp"));
        QVariantMap portList = UserDefaults::standard()->dictionaryForKey(QStringLiteral("PortList"));
        portList.insert(QStringLiteral("548"), QStringLiteral("files"));
        f->setDefault(QStringLiteral("PortList"), portList);
        QCOMPARE(port->serviceName(), QStringLiteral("afp")); // cached until the reset notice

        QSignalSpy spy(port, &ManagedObject::valueChanged);
        HXExternalDataResourceController::sharedInstance()->setServicesDictionary(std::nullopt);
        NotificationHub::instance()->post(HXServiceNameDictionaryDidResetNotification);
        QCOMPARE(HostStoreFixture::changedKeys(spy), QStringList { QStringLiteral("serviceName") });
        QCOMPARE(port->serviceName(), QStringLiteral("files"));
        UserDefaults::standard()->removeObject(QStringLiteral("PortList"));
        HXExternalDataResourceController::sharedInstance()->setServicesDictionary(std::nullopt);
        NotificationHub::instance()->post(HXServiceNameDictionaryDidResetNotification);
    }

    void observersComeAndGo()
    {
        Port *port = Port::uniquePortNumber(80, f->context.get());
        QVERIFY(port->hasObservers());
        port->removeObservers();
        port->removeObservers();
        QVERIFY(!port->hasObservers());
        QSignalSpy spy(port, &ManagedObject::valueChanged);
        f->setDefault(QStringLiteral("HTTPDefaultApplication"), QStringLiteral("term-b.desktop"));
        NotificationHub::instance()->post(HXServiceNameDictionaryDidResetNotification);
        QVERIFY(spy.isEmpty());
        port->addObservers();
        port->addObservers();
        f->setDefault(QStringLiteral("HTTPDefaultApplication"), QString(QLatin1String("")));
        QCOMPARE(HostStoreFixture::changedKeys(spy).count(QStringLiteral("defaultApplicationName")), 1);
    }
};

QTEST_MAIN(tst_PortEntity)
#include "tst_PortEntity.moc"
