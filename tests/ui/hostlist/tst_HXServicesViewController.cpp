// The services overview: ports by number with their host counts; the selected port's
// hosts in the hosts controller and the Services scan's total; hiding and showing again.

#include "HostListFixture.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/hostlist/HXServicesViewController.h"
#include "ui/widgets/HXHostTableView.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

class tst_HXServicesViewController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HostListFixture> f;
    std::unique_ptr<HXServicesViewController> services;
    Scan *servicesScan = nullptr;

    void seed()
    {
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        // Ports found in another order than their numbers.
        const QList<QPair<QString, QList<int>>> hosts = {
            { QStringLiteral("198.18.0.1"), { 8080, 22 } },
            { QStringLiteral("198.18.0.2"), { 22 } },
            { QStringLiteral("198.18.0.3"), { 443, 22, 80 } },
            { QStringLiteral("198.18.0.4"), {} },
        };
        for (const auto &[ip, ports] : hosts) {
            Device *d = f->host(lab, ip);
            for (int port : ports)
                d->addOpenPort(port, 1.0);
        }
        servicesScan = f->makeScan(ScanType::Services, QStringLiteral("Services"));
        f->processEvents();
    }
    void show()
    {
        services.reset(f->attach(new HXServicesViewController));
        services->loadViewIfNeeded();
        services->show();
        QVERIFY(QTest::qWaitForWindowExposed(services.get()));
    }
    QStringList column(int c) const
    {
        QStringList out;
        QAbstractItemModel *m = services->servicesArrayController();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, c).data().toString();
        return out;
    }
    int rowOfPort(int number) const { return int(column(0).indexOf(QString::number(number))); }

private Q_SLOTS:
    void init() { f = std::make_unique<HostListFixture>(); }
    void cleanup()
    {
        services.reset();
        f.reset();
    }

    void portsByNumberWithTheirHostCounts()
    {
        seed();
        show();
        QAbstractItemModelTester tester(
            services->servicesArrayController(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(column(0), QStringList({ "22", "80", "443", "8080" }));
        QCOMPARE(column(3), QStringList({ "3", "1", "1", "1" }));
        QCOMPARE(HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::ServicesViewController),
            services.get());

        // A new port and a new host on a known port show at once.
        Device *extra = f->host(f->makeScan(ScanType::Custom, QStringLiteral("More")), QStringLiteral("198.18.0.9"));
        extra->addOpenPort(21, 1.0);
        extra->addOpenPort(80, 1.0);
        f->processEvents();
        f->processEvents();
        QCOMPARE(column(0), QStringList({ "21", "22", "80", "443", "8080" }));
        QCOMPARE(column(3).at(2), QStringLiteral("2"));
    }

    void selectingAPortShowsItsHosts()
    {
        seed();
        f->select(servicesScan);
        show();
        QSignalSpy totals(servicesScan, &ManagedObject::valueChanged);
        services->servicesArrayController()->setSelectionIndexes({ rowOfPort(22) });
        f->processEvents();
        QCOMPARE(f->arrangedIps(), QStringList({ "198.18.0.1", "198.18.0.2", "198.18.0.3" }));
        QCOMPARE(servicesScan->totalDevices(), 3);

        services->servicesArrayController()->setSelectionIndexes({ rowOfPort(443) });
        f->processEvents();
        QCOMPARE(f->arrangedIps(), QStringList({ "198.18.0.3" }));
        QCOMPARE(servicesScan->totalDevices(), 1);

        // No port: the total stays as it was.
        services->servicesArrayController()->setSelectionIndexes({});
        f->processEvents();
        QCOMPARE(servicesScan->totalDevices(), 1);

        // Another scan and back: the port's hosts come back with the Services scan.
        services->servicesArrayController()->setSelectionIndexes({ rowOfPort(22) });
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Other"));
        f->host(lab, QStringLiteral("198.18.5.5"));
        f->select(lab);
        QCOMPARE(f->arrangedIps(), QStringList({ "198.18.5.5" }));
        f->select(servicesScan);
        QCOMPARE(f->arrangedIps().size(), 3);
    }

    void hidingAndShowingObservesOnce()
    {
        seed();
        f->select(servicesScan);
        show();
        services->hide();
        services->show();
        services->hide();
        services->show();
        int writes = 0;
        const quint64 token = servicesScan->observe(QStringLiteral("totalDevices"), this, [&] { ++writes; });
        services->servicesArrayController()->setSelectionIndexes({ rowOfPort(80) });
        QCOMPARE(writes, 1);
        servicesScan->removeObserver(token);

        // While hidden the selection is not followed.
        services->hide();
        services->servicesArrayController()->setSelectionIndexes({ rowOfPort(22) });
        QCOMPARE(servicesScan->totalDevices(), 1);
    }

    void hostListOfTheServicesScanDoesNotTakeTheScansSlot()
    {
        seed();
        show();
        f->select(servicesScan);
        auto *list = f->attach(new HXHostsListViewController);
        list->loadViewIfNeeded();
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        services->servicesArrayController()->setSelectionIndexes({ rowOfPort(8080) });
        f->processEvents();
        QCOMPARE(qobject_cast<QAbstractItemView *>(list->findChild<QTableView *>())->model()->rowCount(), 1);
        QVERIFY(!HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::HostsListForScansViewController));
        delete list;
    }
};

QTEST_MAIN(tst_HXServicesViewController)
#include "tst_HXServicesViewController.moc"
