// The host detail strip: its rows follow their visibility defaults at once, their values
// and placeholders follow the selected hosts, the selection count announcements, the scan
// name and the favourites button that shows while the pointer is over the host button.

#include "HXHostDetailViewControllerTestAccess.h"
#include "HostListFixture.h"
#include "Waits.h"
#include "ui/hostlist/HXHostDetailViewController.h"
#include "ui/widgets/HXHostButton.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using Detail = HXHostDetailViewController;

class tst_HXHostDetailViewController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HostListFixture> f;
    std::unique_ptr<Detail> detail;
    Scan *lab = nullptr;
    Scan *office = nullptr;

    void show()
    {
        detail.reset(f->attach(new Detail));
        detail->loadViewIfNeeded();
        detail->resize(700, 160);
        detail->show();
        QVERIFY(QTest::qWaitForWindowExposed(detail.get()));
    }
    QString text(Detail::Row row) const
    {
        auto *elided = qobject_cast<HXElidedLabel *>(detail->textField(row));
        return elided ? elided->text() : detail->textField(row)->text();
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<HostListFixture>();
        lab = f->makeScan(ScanType::AllHosts, QStringLiteral("All Hosts"));
        office = f->makeScan(ScanType::Custom, QStringLiteral("Office"));
    }
    void cleanup()
    {
        detail.reset();
        f.reset();
    }

    void rowsFollowTheirDefaults()
    {
        show();
        const QList<bool> fresh = { true, false, false, true, false, true };
        for (int row = 0; row < Detail::RowCount; ++row)
            QCOMPARE(HXHostDetailViewControllerTestAccess::isRowVisible(detail.get(), Detail::Row(row)), fresh.at(row));
        UserDefaults::standard()->setBool(true, Detail::visibilityKey(Detail::MAC));
        QVERIFY(HXHostDetailViewControllerTestAccess::isRowVisible(detail.get(), Detail::MAC));
        UserDefaults::standard()->setBool(false, Detail::visibilityKey(Detail::Vendor));
        QVERIFY(!HXHostDetailViewControllerTestAccess::isRowVisible(detail.get(), Detail::Vendor));
        QCOMPARE(HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::HostDetailViewController),
            detail.get());

        // Hidden, the defaults are not followed; shown again, they are, once.
        detail->hide();
        UserDefaults::standard()->setBool(false, Detail::visibilityKey(Detail::MAC));
        detail->show();
        QVERIFY(!HXHostDetailViewControllerTestAccess::isRowVisible(detail.get(), Detail::MAC));
    }

    void valuesAndPlaceholders_data()
    {
        QTest::addColumn<QVariant>("ping");
        QTest::addColumn<QString>("responseTime");
        QTest::addColumn<QString>("mac");
        QTest::newRow("answer of 12.4 ms, MAC") << QVariant(12.4) << "13 ms" << "02:00:5e:10:00:01";
        QTest::newRow("neighbour table only") << QVariant(0.0) << "n/a" << "";
        QTest::newRow("no answer") << QVariant(-1.0) << "n/a" << "";
        QTest::newRow("never pinged") << QVariant() << "no response time" << "";
    }
    void valuesAndPlaceholders()
    {
        QFETCH(QVariant, ping);
        QFETCH(QString, responseTime);
        QFETCH(QString, mac);
        Device *host = f->host(office, QStringLiteral("198.18.0.1"), QStringLiteral("nas"));
        if (!mac.isEmpty())
            host->setMac(mac);
        if (ping.isValid())
            host->addPing(ping);
        f->select(lab);
        show();
        QCOMPARE(text(Detail::Vendor), QStringLiteral("No Selection"));
        f->hosts->setSelectedObjects({ host });
        f->processEvents();
        QCOMPARE(text(Detail::ResponseTime), responseTime);
        QCOMPARE(text(Detail::MAC), mac.isEmpty() ? QStringLiteral("no MAC address") : host->macFormatted());
        QCOMPARE(text(Detail::IP), QStringLiteral("198.18.0.1"));
        QCOMPARE(detail->hostNameTextField()->text(), QStringLiteral("nas"));
        QCOMPARE(detail->scanNameTextField()->text(), QStringLiteral("Office"));
        // Placeholders are drawn in the placeholder colour.
        QCOMPARE(detail->textField(Detail::MAC)->foregroundRole(),
            mac.isEmpty() ? QPalette::PlaceholderText : QPalette::WindowText);

        // A change of the host shows at once.
        host->setName(QStringLiteral("storage"));
        f->processEvents();
        QCOMPARE(detail->hostNameTextField()->text(), QStringLiteral("storage"));
    }

    void servicesRowShowsLinksOrThePlaceholder()
    {
        Device *web = f->host(office, QStringLiteral("198.18.0.2"));
        web->addOpenPort(80, 1.0);
        Device *bare = f->host(office, QStringLiteral("198.18.0.3"));
        f->select(office);
        show();
        f->hosts->setSelectedObjects({ web });
        f->processEvents();
        QCOMPARE(detail->textField(Detail::Services)->textFormat(), Qt::RichText);
        QVERIFY(text(Detail::Services).contains(QStringLiteral("<a href=\"http://198.18.0.2\">")));
        f->hosts->setSelectedObjects({ bare });
        f->processEvents();
        // A host without ports reads as every other missing value does.
        QCOMPARE(text(Detail::Services), QStringLiteral("no services"));
        QCOMPARE(detail->textField(Detail::Services)->foregroundRole(), QPalette::PlaceholderText);
        bare->setVendor(QString(""));
        f->processEvents();
        QCOMPARE(text(Detail::Vendor), QStringLiteral("no vendor"));
    }

    void selectionCountAndScanName()
    {
        Device *a = f->host(office, QStringLiteral("198.18.0.1"));
        Scan *other = f->makeScan(ScanType::Custom, QStringLiteral("Zoo"));
        Device *b = f->host(other, QStringLiteral("198.18.0.2"));
        b->setVendor(QStringLiteral("Acme"));
        a->setVendor(QStringLiteral("Acme"));
        f->select(lab);
        show();
        QSignalSpy count(detail.get(), &Detail::numberOfSelectedObjectsChanged);
        QSignalSpy multiple(detail.get(), &Detail::multipleHostsOrNoHostSelectedChanged);
        QVERIFY(detail->multipleHostsOrNoHostSelected());
        detail->setNumberOfSelectedObjects(1);
        detail->setNumberOfSelectedObjects(1);
        QCOMPARE(count.count(), 2);
        QCOMPARE(multiple.count(), 1);
        QVERIFY(!detail->multipleHostsOrNoHostSelected());
        detail->setNumberOfSelectedObjects(2);
        QCOMPARE(multiple.count(), 2);

        f->hosts->setSelectedObjects({ a, b });
        f->processEvents();
        QCOMPARE(detail->scanNameTextField()->text(), QStringLiteral("Office")); // the first host's
        QCOMPARE(text(Detail::Vendor), QStringLiteral("Acme")); // one value for both
        QCOMPARE(text(Detail::IP), QStringLiteral("Multiple Values"));
        f->hosts->setSelectedObjects({});
        f->processEvents();
        QCOMPARE(detail->scanNameTextField()->text(), QString());
    }

    // The star shows over the host button, and stays as the mark of a favourite.
    void favoritesButtonShowsOverTheHostButton()
    {
        Device *host = f->host(office, QStringLiteral("198.18.0.1"));
        f->select(office);
        show();
        f->hosts->setSelectedObjects({ host });
        f->processEvents();
        QCOMPARE(HXHostDetailViewControllerTestAccess::favoritesButtonOpacity(detail.get()), 0.0);
        Q_EMIT HXHostDetailViewControllerTestAccess::hostButton(detail.get())->mouseEntered();
        HX_TRY_COMPARE(HXHostDetailViewControllerTestAccess::favoritesButtonOpacity(detail.get()), 1.0, 5000);
        detail->favoritesButton()->click();
        QVERIFY(host->isFavorite().toBool());
        QCOMPARE(detail->favoritesButton()->text(), QStringLiteral("★"));
        Q_EMIT HXHostDetailViewControllerTestAccess::hostButton(detail.get())->mouseExited();
        QTest::qWait(hx::test::waitMs(300));
        QCOMPARE(HXHostDetailViewControllerTestAccess::favoritesButtonOpacity(detail.get()), 1.0);
        detail->hide();
        detail->show();
        QCOMPARE(HXHostDetailViewControllerTestAccess::favoritesButtonOpacity(detail.get()), 1.0);
        // No longer a favourite: hidden once the pointer leaves.
        Q_EMIT HXHostDetailViewControllerTestAccess::hostButton(detail.get())->mouseEntered();
        detail->favoritesButton()->click();
        QVERIFY(!host->isFavorite().toBool());
        Q_EMIT HXHostDetailViewControllerTestAccess::hostButton(detail.get())->mouseExited();
        HX_TRY_COMPARE(HXHostDetailViewControllerTestAccess::favoritesButtonOpacity(detail.get()), 0.0, 5000);
        detail->hide();
        detail->show();
        QCOMPARE(HXHostDetailViewControllerTestAccess::favoritesButtonOpacity(detail.get()), 0.0);
    }
};

QTEST_MAIN(tst_HXHostDetailViewController)
#include "tst_HXHostDetailViewController.moc"
