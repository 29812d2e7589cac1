// The new custom host sheet: addresses taken directly, other texts resolved off the main
// thread (the first IPv4 answer counts), a failed look-up creates nothing and says so, an
// address the sandbox holds is reused, the folder or sandbox selection, and the refresh
// prepared at once and queued 0.6 s later.

#include "HXNewCustomHostViewControllerTestAccess.h"
#include "InspectorFixture.h"
#include "Waits.h"
#include "ui/inspector/HXNewCustomHostViewController.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using Sheet = HXNewCustomHostViewController;

// Notes when each prepared sweep is queued.
class QueueRecordingEngine : public FakeScanEngine
{
public:
    FakeClock *clock = nullptr;
    QList<qint64> queuedAt;
    void addMassivePingOperation(DDSimpleMassivePing *sweep, const PingTargetList &hosts) override
    {
        queuedAt << clock->now().toMSecsSinceEpoch();
        FakeScanEngine::addMassivePingOperation(sweep, hosts);
    }
};

class tst_HXNewCustomHostViewController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InspectorFixture> f;
    std::unique_ptr<Sheet> sheet;
    Scan *sandbox = nullptr;
    Scan *office = nullptr;
    QStringList resolvedNames;
    QList<QThread *> resolverThreads;

    void show()
    {
        sheet.reset(f->attach(new Sheet));
        HXNewCustomHostViewControllerTestAccess::setSandboxScan(sheet.get(), sandbox);
        HXNewCustomHostViewControllerTestAccess::setResolver(sheet.get(), [this](const QString &name) -> QStringList {
            resolvedNames << name;
            resolverThreads << QThread::currentThread();
            if (name == QLatin1String("dual.lab"))
                return { "fe80::5", "198.18.0.15", "198.18.0.16" };
            if (name == QLatin1String("v6only.lab"))
                return { "fe80::6" };
            return {};
        });
        sheet->loadViewIfNeeded();
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    }
    QList<Device *> sandboxHosts() const { return sandbox->devices(); }
    void add(const QString &address, const QString &name = QString())
    {
        sheet->ipaddressTextField()->setText(address);
        sheet->nameTextField()->setText(name);
        sheet->addButton()->click();
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<InspectorFixture>();
        sandbox = f->makeScan(ScanType::Sandbox, QStringLiteral("Sandbox"));
        office = f->makeScan(ScanType::Custom, QStringLiteral("Office"));
        FakeScanEngine::instance()->clearPreparedRuns();
        resolvedNames.clear();
        resolverThreads.clear();
    }
    void cleanup()
    {
        sheet.reset();
        f.reset();
    }

    void addressOrName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("created"); // empty: nothing
        QTest::addColumn<bool>("resolved");
        QTest::newRow("address") << "192.168.1.20"
                                 << "192.168.1.20" << false;
        QTest::newRow("first IPv4 answer") << "dual.lab"
                                           << "198.18.0.15" << true;
        // Digits and dots alone are no host name: refused inline, nothing resolved.
        QTest::newRow("octet 256") << "192.168.1.256"
                                   << "" << false;
        QTest::newRow("octet 999") << "198.18.0.999"
                                   << "" << false;
        QTest::newRow("three parts") << "192.168.1"
                                     << "" << false;
        QTest::newRow("leading blank is a name") << " 192.168.1.20"
                                                 << "" << true;
        QTest::newRow("IPv6 answers only") << "v6only.lab"
                                           << "" << true;
        QTest::newRow("option-like text") << "-oProxyCommand=touch x"
                                          << "" << true;
    }
    void addressOrName()
    {
        QFETCH(QString, text);
        QFETCH(QString, created);
        QFETCH(bool, resolved);
        f->select(office);
        show();
        QSignalSpy dismissed(sheet.get(), &Sheet::dismissed);
        QSignalSpy failed(sheet.get(), &Sheet::failed);
        add(text, QStringLiteral("Kiosk"));
        if (resolved) {
            QVERIFY(HXNewCustomHostViewControllerTestAccess::isResolving(sheet.get()));
            QVERIFY(!sheet->addButton()->isEnabled());
            HX_TRY_VERIFY(dismissed.count() + failed.count() == 1, 5000);
            QCOMPARE(resolvedNames.size(), 1);
            QVERIFY(resolverThreads.first() != QThread::currentThread());
        }
        QVERIFY(!HXNewCustomHostViewControllerTestAccess::isResolving(sheet.get()));
        if (created.isEmpty() && !resolved) {
            QVERIFY(!sheet->addButton()->isEnabled());
            QVERIFY(resolvedNames.isEmpty());
            QCOMPARE(failed.count(), 0);
            QVERIFY(sandboxHosts().isEmpty());
            QVERIFY(sheet->messageTextField()->isVisibleTo(sheet.get()));
            QVERIFY(sheet->messageTextField()->text().contains(QLatin1String("is not a valid IPv4 address.")));
            // Corrected, the message goes and Add is back.
            sheet->ipaddressTextField()->setText(QStringLiteral("198.18.0.99"));
            QVERIFY(sheet->addButton()->isEnabled());
            QVERIFY(!sheet->messageTextField()->isVisibleTo(sheet.get()));
            return;
        }
        QVERIFY(sheet->addButton()->isEnabled());
        if (created.isEmpty()) {
            QCOMPARE(failed.count(), 1);
            QVERIFY(sandboxHosts().isEmpty());
            QVERIFY(sheet->messageTextField()->isVisibleTo(sheet.get()));
            QVERIFY(sheet->messageTextField()->text().contains(QLatin1String("Unable to create Custom Host.")));
            return;
        }
        QCOMPARE(dismissed.count(), 1);
        QCOMPARE(sandboxHosts().size(), 1);
        Device *host = sandboxHosts().first();
        QCOMPARE(host->ip(), created);
        QCOMPARE(host->name(), QStringLiteral("Kiosk"));
        QVERIFY(!f->context->hasChanges());
        bool logged = false;
        for (Log *log : host->logs())
            logged |= log->message().startsWith(QLatin1String("Host has been created manually."));
        QVERIFY(logged);
        // The sidebar switches to the sandbox and the host is selected.
        QCOMPARE(f->tree->selectedScan(), sandbox);
        QCOMPARE(f->hosts->selectedObjects(), QList<ManagedObject *> { host });
    }

    // In its dialog: no minimise or maximise, Add waits for an address, Return adds,
    // Escape closes.
    void keysInTheDialog()
    {
        f->select(office);
        QPointer<QDialog> dialog = Sheet::present(nullptr);
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        auto *inDialog = dialog->findChild<Sheet *>();
        f->attach(inDialog);
        HXNewCustomHostViewControllerTestAccess::setSandboxScan(inDialog, sandbox);
        QVERIFY(!inDialog->addButton()->isEnabled()); // nothing typed yet
        QTest::keyClick(inDialog->ipaddressTextField(), Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QTest::keyClicks(inDialog->ipaddressTextField(), QStringLiteral("198.18.0.41"));
        QVERIFY(inDialog->addButton()->isEnabled());
        QTest::keyClick(inDialog->ipaddressTextField(), Qt::Key_Return);
        HX_TRY_VERIFY(!dialog || !dialog->isVisible(), 5000);
        QCOMPARE(sandboxHosts().size(), 1);
        QCOMPARE(sandboxHosts().first()->ip(), QStringLiteral("198.18.0.41"));

        dialog = Sheet::present(nullptr);
        QTest::keyClick(dialog->findChild<Sheet *>()->ipaddressTextField(), Qt::Key_Escape);
        HX_TRY_VERIFY(!dialog || !dialog->isVisible(), 5000);
        QCOMPARE(sandboxHosts().size(), 1);
    }

    void refreshPreparedAtOnceAndQueuedLater()
    {
        f->select(office);
        show();
        QueueRecordingEngine engine;
        engine.clock = &f->clock;
        engine.setManagedObjectContext(f->context.get());
        ScanEngine::install(&engine);
        const qint64 start = f->clock.now().toMSecsSinceEpoch();
        add(QStringLiteral("198.18.0.40"));
        QCOMPARE(engine.preparedRuns().size(), 1);
        QCOMPARE(engine.preparedRuns().first().scanObjectId, sandbox->objectID());
        QCOMPARE(engine.preparedRuns().first().hosts.size(), 1);
        QVERIFY(sandbox->isRefreshing());
        f->clock.advance(Sheet::RefreshDelay - 1);
        QVERIFY(engine.queuedAt.isEmpty());
        f->clock.advance(1);
        QCOMPARE(engine.queuedAt, QList<qint64> { start + Sheet::RefreshDelay });
        ScanEngine::install(FakeScanEngine::instance());
    }

    void existingAddressIsReused()
    {
        Device *existing = f->makeHost(sandbox, QStringLiteral("10.0.0.9"));
        existing->setName(QStringLiteral("old"));
        f->context->save();
        f->select(office);
        show();
        add(QStringLiteral("10.0.0.9"), QStringLiteral("renamed"));
        QCOMPARE(sandboxHosts(), QList<Device *> { existing });
        QCOMPARE(existing->name(), QStringLiteral("renamed"));
        QCOMPARE(f->hosts->selectedObjects(), QList<ManagedObject *> { existing });
        // The same address in another scan is no duplicate.
        f->makeHost(office, QStringLiteral("10.0.0.10"));
        f->select(office);
        add(QStringLiteral("10.0.0.10"));
        QCOMPARE(sandboxHosts().size(), 2);
    }

    void folderKeepsTheSelection()
    {
        Scan *folder = f->makeScan(ScanType::Folder, QStringLiteral("Desk"));
        f->select(folder);
        show();
        add(QStringLiteral("10.0.0.30"));
        QCOMPARE(sandboxHosts().size(), 1);
        Device *host = sandboxHosts().first();
        QVERIFY(folder->folderHosts().contains(host));
        QCOMPARE(f->tree->selectedScan(), folder);
        // An empty name leaves the automatic name.
        QVERIFY(host->primitiveValue(QStringLiteral("name")).isNull());
    }

    void noScanSelected()
    {
        show();
        f->log.clear();
        QSignalSpy dismissed(sheet.get(), &Sheet::dismissed);
        add(QStringLiteral("10.0.0.31"));
        QVERIFY(f->log.contains(QStringLiteral("WARNING: #ru83JJ2")));
        QVERIFY(sandboxHosts().isEmpty());
        QCOMPARE(dismissed.count(), 0);
    }
};

QTEST_MAIN(tst_HXNewCustomHostViewController)
#include "tst_HXNewCustomHostViewController.moc"
