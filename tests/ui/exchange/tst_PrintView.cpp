// The printed host list: column positions by host count, rows per page, and a rendered PDF
// of several pages read back with pdftotext.

#include "ModelTestFixture.h"
#include "Waits.h"
#include "ui/exchange/PrintView.h"

#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

namespace {
QString pdfPage(const QString &path, int page)
{
    QProcess process;
    const QString number = QString::number(page);
    process.start(QStringLiteral("pdftotext"),
        { QStringLiteral("-layout"), QStringLiteral("-f"), number, QStringLiteral("-l"), number, path,
            QStringLiteral("-") });
    return process.waitForFinished(hx::test::waitMs(20000)) ? QString::fromUtf8(process.readAllStandardOutput())
                                                            : QString();
}
} // namespace

class tst_PrintView : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelTestFixture> f;

    QList<Device *> hosts(int count)
    {
        auto *scan = f->context->insert<Scan>();
        scan->setType(ScanType::Custom);
        scan->setName(QStringLiteral("Paged"));
        QList<Device *> result;
        for (int i = 0; i < count; ++i) {
            auto *host = f->context->insert<Device>();
            host->setIp(QStringLiteral("198.18.0.%1").arg(i + 1));
            host->setName(QStringLiteral("host%1").arg(i + 1));
            host->setScan(scan);
            result << host;
        }
        return result;
    }

private Q_SLOTS:
    void init() { f = std::make_unique<ModelTestFixture>(); }
    void cleanup() { f.reset(); }

    void positionColumnWidensWithTheCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("digits");
        QTest::newRow("9") << 9 << 2;
        QTest::newRow("10") << 10 << 3;
        QTest::newRow("99") << 99 << 3;
        QTest::newRow("100") << 100 << 4;
    }
    void positionColumnWidensWithTheCount()
    {
        QFETCH(int, count);
        QFETCH(int, digits);
        QCOMPARE(PrintView::positionDigits(count), digits);
    }

    void pagesHoldWholeRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pages");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one page") << 20 << 1;
        QTest::newRow("spills over") << 25 << 2;
    }
    void pagesHoldWholeRows()
    {
        QFETCH(int, count);
        QFETCH(int, pages);
        PrintView view(nullptr, hosts(count));
        // Room for 20 rows below the 160 points of heading and margin.
        const QRectF page(0, 0, 500, 160 + 20.5 * view.lineHeight());
        QCOMPARE(view.knowsPageRange(page), pages);
        QCOMPARE(view.linesPerPage(), 20);
    }

    // Page 2 continues the numbering at the first row position; a reply-less ping shows n/a.
    void rendersEveryPage()
    {
        QList<Device *> list = hosts(120);
        list.at(0)->addPing(-1);
        Scan *scan = list.at(0)->scan();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("paged.pdf"));
        PrintView view(scan, list);
        int pages = 0;
        {
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QVERIFY(view.render(&writer));
            pages = view.knowsPageRange(writer.pageLayout().paintRect(QPageLayout::Point));
        }
        QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
        const int perPage = view.linesPerPage();
        const QString first = pdfPage(path, 1);
        QVERIFY2(first.contains(QStringLiteral("Paged")), qPrintable(first));
        QVERIFY(first.contains(QRegularExpression(QStringLiteral("1\\.\\s+198\\.18\\.0\\.1\\s+n/a\\s+host1\\n"))));
        QVERIFY(!first.contains(QStringLiteral("198.18.0.%1 ").arg(perPage + 1)));
        const QString second = pdfPage(path, 2);
        const QRegularExpressionMatch row
            = QRegularExpression(QStringLiteral("(\\d+)\\.\\s+198\\.18\\.0\\.(\\d+)")).match(second);
        QVERIFY2(row.hasMatch(), qPrintable(second));
        QCOMPARE(row.captured(1).toInt(), perPage + 1);
        QCOMPARE(row.captured(2).toInt(), perPage + 1);
        QCOMPARE(pdfPage(path, pages + 1), QString());
    }
};

QTEST_MAIN(tst_PrintView)
#include "tst_PrintView.moc"
