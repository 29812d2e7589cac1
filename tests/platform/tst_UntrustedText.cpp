#include "platform/UntrustedText.h"

#include <QTest>

class TestUntrustedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clean_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "NAS-01.local" << 255 << "NAS-01.local";
        QTest::newRow("line breaks and escape") << "a\nb\r\x1b[31mc\td" << 255 << "ab[31mcd";
        QTest::newRow("delete and C1") << QString::fromUtf8("x\x7f\xc2\x85y") << 255 << "xy";
        QTest::newRow("bidi override") << QString::fromUtf8("abc\xe2\x80\xae" "fdp.exe") << 255 << "abcfdp.exe";
        QTest::newRow("cap") << "abcdefgh" << 5 << "abcde";
        QTest::newRow("pair not split") << QString::fromUtf8("ab\xf0\x9f\x98\x80") << 3 << "ab";
        QTest::newRow("pair kept") << QString::fromUtf8("a\xf0\x9f\x98\x80") << 3 << QString::fromUtf8("a\xf0\x9f\x98\x80");
        QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + "z" << 255 << QString(QChar(0xfffd)) + "z";
        // Invisible format characters and separators that reorder, hide or split text.
        const QString u = QStringLiteral("a%1b");
        for (const char32_t c : { 0x2028, 0x2029, 0x061c, 0x200b, 0x200d, 0x2060, 0xfeff, 0xfff9, 0xfffb, 0x00ad,
                 0x200e, 0x2066, 0x180e, 0xe0041 }) {
            const QString name = QStringLiteral("U+%1 removed").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
            QTest::newRow(qPrintable(name)) << u.arg(QString::fromUcs4(&c, 1)) << 255 << "ab";
        }
        QTest::newRow("non-joiner inside a word kept") << QString::fromUtf8("\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645")
                                                       << 255 << QString::fromUtf8("\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645");
        QTest::newRow("non-joiner at an edge removed") << QString::fromUtf8("\u200cab\u200c c") << 255 << "ab c";
        QTest::newRow("removed characters do not count") << QString::fromUtf8("\u200b\u200b\u200babc") << 3 << "abc";
        QTest::newRow("emoji with variation selector kept") << QString::fromUtf8("\u2764\ufe0f") << 255
                                                            << QString::fromUtf8("\u2764\ufe0f");
        QTest::newRow("accents kept") << QString::fromUtf8("Caf\xc3\xa9 B\xc3\xbcro") << 255 << QString::fromUtf8("Caf\xc3\xa9 B\xc3\xbcro");
    }
    void clean()
    {
        QFETCH(QString, input);
        QFETCH(int, maxLength);
        QFETCH(QString, expected);
        QCOMPARE(UntrustedText::clean(input, maxLength), expected);
    }

    void invalidUtf8BecomesReplacement()
    {
        const QString text = UntrustedText::cleanUtf8(QByteArray("ok\xff\x00x", 5));
        QCOMPARE(text, QString("ok") + QChar(0xfffd) + "x");
    }
};

QTEST_GUILESS_MAIN(TestUntrustedText)
#include "tst_UntrustedText.moc"
