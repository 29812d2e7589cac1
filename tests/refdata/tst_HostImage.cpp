#include "PlistText.h"
#include "refdata/HostImage.h"

#include <QTest>

class tst_HostImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesEntriesInOrder()
    {
        QString error;
        const auto entries = HostImage::decodeList(plist(R"(<array>
            <dict><key>name</key><string>Router</string><key>keywords</key><array><string>gateway</string></array>
                  <key>unused</key><true/></dict>
            <dict><key>keywords</key><array/><key>name</key><string>Generic TV</string></dict>
            </array>)"),
            &error);
        QVERIFY2(entries, qPrintable(error));
        QCOMPARE(*entries,
            (QList<HostImage> {
                { QStringLiteral("Router"), { QStringLiteral("gateway") } }, { QStringLiteral("Generic TV"), {} } }));
        QCOMPARE(HostImage::decodeList(plist("<array/>")), QList<HostImage>());
    }

    void oneBadEntryFailsTheList_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");
        const QByteArray good = "<dict><key>name</key><string>A</string><key>keywords</key><array/></dict>";
        QTest::newRow("not a property list") << QByteArray("name=A") << "the data is not a property list";
        QTest::newRow("not an array") << plist(good) << "the property list is not an array";
        QTest::newRow("entry not a dictionary")
            << plist("<array>" + good + "<string>B</string></array>") << "entry 1 is not a dictionary";
        QTest::newRow("no name") << plist("<array><dict><key>keywords</key><array/></dict></array>")
                                 << "entry 0: \"name\" is missing or not a string";
        QTest::newRow("name not text") << plist(
            "<array><dict><key>name</key><integer>1</integer><key>keywords</key><array/></dict></array>")
                                       << "entry 0: \"name\" is missing or not a string";
        QTest::newRow("no keywords") << plist(
            "<array>" + good + "<dict><key>name</key><string>B</string></dict></array>")
                                     << "entry 1: \"keywords\" is missing or not an array";
        QTest::newRow("keyword not text") << plist(
            "<array><dict><key>name</key><string>A</string><key>keywords</key><array><integer>1</integer>"
            "</array></dict></array>") << "entry 0: a keyword is not a string";
    }
    void oneBadEntryFailsTheList()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, error);
        QString message;
        QVERIFY(!HostImage::decodeList(data, &message));
        QCOMPARE(message, error);
    }
};

QTEST_GUILESS_MAIN(tst_HostImage)
#include "tst_HostImage.moc"
