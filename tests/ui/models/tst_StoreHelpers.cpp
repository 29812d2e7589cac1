// The store helpers the panes share.

#include "../../model/ModelTestFixture.h"
#include "ui/models/StoreHelpers.h"

class tst_StoreHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fetchNonNilValuesGivesDistinctStrings()
    {
        ModelTestFixture f;
        Scan *scan = f.makeScan(ScanType::Custom, QStringLiteral("Lab"));
        for (const QString &vendor : { QStringLiteral("Acme"), QStringLiteral("Acme"), QString() }) {
            Device *host = f.makeHost(scan, QStringLiteral("198.18.0.1"));
            if (!vendor.isEmpty())
                host->setVendor(vendor);
        }
        f.context->save();
        QCOMPARE(fetchNonNilValues(QStringLiteral("vendor"), f.context.get(), QStringLiteral("Device")),
            std::optional(QStringList { QStringLiteral("Acme") }));
        // A key that is no string makes the answer none.
        QVERIFY(!fetchNonNilValues(QStringLiteral("creationDate"), f.context.get(), QStringLiteral("Scan")));
    }

    void valueOfAttributeAndStringList()
    {
        ModelTestFixture f;
        Scan *scan = f.makeScan(ScanType::Custom, QStringLiteral("Lab"));
        QCOMPARE(valueOfAttribute(scan, QStringLiteral("name")).toString(), QStringLiteral("Lab"));
        QVERIFY(!valueOfAttribute(scan, QStringLiteral("devices")).isValid()); // a relationship
        QVERIFY(!valueOfAttribute(scan, QStringLiteral("nonsense")).isValid());
        QCOMPARE(stringList({ QStringLiteral("a"), QStringLiteral("b") }),
            std::optional(QStringList { QStringLiteral("a"), QStringLiteral("b") }));
        QVERIFY(!stringList({ QStringLiteral("a"), QVariant() }));
        QVERIFY(!stringList({ QStringLiteral("a"), 3 }));
    }
};

QTEST_MAIN(tst_StoreHelpers)
#include "tst_StoreHelpers.moc"
