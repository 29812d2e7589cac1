// The model-information popover: model, architecture with the processor as tooltip, and
// description, from the host's model information; without a host the fields stay.

#include "InspectorFixture.h"
#include "ui/inspector/HXModelIDInfoViewController.h"

#include <QLabel>
#include <QTest>

using Info = QHash<QString, QString>;

class tst_HXModelIDInfoViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fields_data()
    {
        QTest::addColumn<bool>("hasInfo");
        QTest::addColumn<Info>("info");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("architectureShown");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("description");
        const Info both { { "model", "Mac mini" }, { "architecture", "arm64" }, { "processor", "M2" },
            { "description", "Mac mini (2023)" } };
        QTest::newRow("architecture and processor") << true << both << "Mac mini" << true << "arm64" << "M2"
                                                    << "Mac mini (2023)";
        QTest::newRow("processor only") << true << Info { { "model", "iMac" }, { "processor", "Intel Core i5" } }
                                        << "iMac" << true << "Intel Core i5" << "" << "";
        QTest::newRow("identifier not in the table") << true << Info() << "Mac14,3" << false << "Earlier" << ""
                                                     << "";
        QTest::newRow("no model information") << false << Info() << "Earlier" << true << "Earlier" << ""
                                              << "Earlier";
    }
    void fields()
    {
        QFETCH(bool, hasInfo);
        QFETCH(Info, info);
        QFETCH(QString, model);
        QFETCH(bool, architectureShown);
        QFETCH(QString, architecture);
        QFETCH(QString, tooltip);
        QFETCH(QString, description);
        HXModelIDInfoViewController popover;
        popover.modelTextField()->setText(QStringLiteral("Earlier"));
        popover.architectureTextField()->setText(QStringLiteral("Earlier"));
        popover.descriptionTextField()->setText(QStringLiteral("Earlier"));
        popover.fill(hasInfo ? std::optional<Info>(info) : std::nullopt, QStringLiteral("Mac14,3"));
        QCOMPARE(popover.modelTextField()->text(), model);
        QCOMPARE(!popover.architectureTextField()->isHidden(), architectureShown);
        QCOMPARE(popover.architectureTextField()->text(), architecture);
        QCOMPARE(popover.architectureTextField()->toolTip(), tooltip);
        QCOMPARE(popover.descriptionTextField()->text(), description);
    }

    void followsTheSelectedHost()
    {
        InspectorFixture f;
        Scan *office = f.makeScan(ScanType::Custom, QStringLiteral("Office"));
        Device *tv = f.makeHost(office, QStringLiteral("10.0.0.5"));
        tv->setModelID(QStringLiteral("AppleTV11,1"));
        Device *unknown = f.makeHost(office, QStringLiteral("10.0.0.6"));
        unknown->setModelID(QStringLiteral("NoSuchModel9,9"));
        f.select(office);
        HXModelIDInfoViewController popover;
        f.attach(&popover);
        popover.fill(); // no selection: the texts stay
        const QString initial = popover.modelTextField()->text();
        QVERIFY(!initial.isEmpty());

        f.selectHosts({ tv });
        popover.popup(nullptr);
        QVERIFY(popover.isVisible());
        QCOMPARE(popover.modelTextField()->text(), QStringLiteral("Apple TV 4K (2nd generation)"));
        QCOMPARE(popover.architectureTextField()->text(), QStringLiteral("arm64"));
        QCOMPARE(popover.architectureTextField()->toolTip(), QStringLiteral("Apple A12 Bionic"));
        popover.hide();

        // Shown again for another host, it shows that host.
        f.selectHosts({ unknown });
        popover.popup(nullptr);
        QCOMPARE(popover.modelTextField()->text(), QStringLiteral("NoSuchModel9,9"));
        QVERIFY(popover.architectureTextField()->isHidden());
        QCOMPARE(popover.descriptionTextField()->text(), QString());
    }
};

QTEST_MAIN(tst_HXModelIDInfoViewController)
#include "tst_HXModelIDInfoViewController.moc"
