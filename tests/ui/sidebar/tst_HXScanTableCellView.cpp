// The scan row cell: the progress pie that slides in while a larger scan refreshes, the
// hover button that starts or stops a refresh, the kind images, and a look at a refreshing
// sidebar in light and dark palettes.

#include "HXScanTableCellViewTestAccess.h"
#include "ShotPalette.h"
#include "SidebarFixture.h"
#include "Waits.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QImage>
#include <QPalette>
#include <QTest>

class tst_HXScanTableCellView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SidebarFixture> s;

    Scan *rangeScan(ScanType type, const QString &name, int addresses)
    {
        Scan *scan = s->f.makeScan(type, name);
        scan->setIPFrom(QStringLiteral("198.18.0.1"));
        scan->setIPTo(QStringLiteral("198.18.%1.%2").arg((addresses - 1) / 256).arg((addresses - 1) % 256 + 1));
        return scan;
    }
    QPoint centreOfButton(Scan *scan) const
    {
        return s->cells()->buttonRect(s->outline()->visualRect(s->indexOf(scan))).center();
    }

private Q_SLOTS:
    void init() { s = std::make_unique<SidebarFixture>(); }
    void cleanup() { s.reset(); }

    void progressFollowsTheRefresh_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("fadesIn");
        QTest::newRow("network of 254 addresses fades in") << 254 << true << true;
        QTest::newRow("16 addresses fade in") << 16 << true << true;
        QTest::newRow("10 addresses show at once") << 10 << true << false;
        QTest::newRow("one address shows nothing") << 1 << false << false;
    }
    void progressFollowsTheRefresh()
    {
        QFETCH(int, addresses);
        QFETCH(bool, shown);
        QFETCH(bool, fadesIn);
        Scan *scan = rangeScan(ScanType::Custom, QStringLiteral("Lab"), addresses);
        s->f.context->processPendingChanges();
        s->open();
        HXScanTableCellView *cells = s->cells();
        QVERIFY(!cells->isProgressShown(scan));
        QCOMPARE(cells->progressOpacity(scan), 0.0);

        // The engine's counters of a run over the addresses (one: a quick refresh of a host).
        scan->setNumberOfAddressesBeingScanned(addresses);
        scan->setNumberOfObjectsInScan(addresses * 16);
        scan->setIsRefreshing(true);
        QCOMPARE(cells->isProgressShown(scan), shown);
        QCOMPARE(HXScanTableCellViewTestAccess::isFading(cells, scan), fadesIn);
        if (shown && !fadesIn)
            QCOMPARE(cells->progressOpacity(scan), 1.0);
        if (fadesIn)
            HX_TRY_COMPARE(cells->progressOpacity(scan), 1.0, 2000);

        // The end of the refresh fades a shown pie out.
        scan->setIsRefreshing(false);
        QVERIFY(!cells->isProgressShown(scan));
        QCOMPARE(HXScanTableCellViewTestAccess::isFading(cells, scan), shown);
        HX_TRY_COMPARE(cells->progressOpacity(scan), 0.0, 2000);
    }

    void hoverShowsTheButton_data()
    {
        QTest::addColumn<bool>("scannable");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("shownWhileHovered");
        QTest::addColumn<bool>("shownAfterLeaving");
        QTest::newRow("idle scan") << true << false << true << false;
        QTest::newRow("refreshing scan") << true << true << true << true;
        QTest::newRow("scan that cannot be scanned") << false << false << false << false;
    }
    void hoverShowsTheButton()
    {
        QFETCH(bool, scannable);
        QFETCH(bool, busy);
        QFETCH(bool, shownWhileHovered);
        QFETCH(bool, shownAfterLeaving);
        Scan *scan = rangeScan(ScanType::Custom, QStringLiteral("Lab"), 10);
        if (!scannable)
            scan->addNetwork(s->f.makeNetwork(QStringLiteral("02:00:5e:00:00:99")));
        s->open();
        s->outline()->expandAll();
        HXScanTableCellView *cells = s->cells();
        if (busy)
            cells->startStopScanProgress(scan);

        // The pointer enters the row, through the outline.
        const QRect row = s->outline()->visualRect(s->indexOf(scan));
        QTest::mouseMove(s->outline()->viewport(), QPoint(1, s->outline()->viewport()->height() - 1));
        QTest::mouseMove(s->outline()->viewport(), row.center());
        QCOMPARE(HXScanTableCellViewTestAccess::hoveredScan(cells), scan);
        QCOMPARE(cells->isProgressShown(scan), shownWhileHovered);
        QCOMPARE(cells->isButtonShown(scan), shownWhileHovered);
        QVERIFY(!HXScanTableCellViewTestAccess::isFading(cells, scan));
        QCOMPARE(cells->buttonState(scan),
            busy ? HXScanTableCellView::ButtonState::Stop : HXScanTableCellView::ButtonState::Refresh);

        cells->setHoveredScan(nullptr);
        QCOMPARE(cells->isProgressShown(scan), shownAfterLeaving);
        QVERIFY(!cells->isButtonShown(scan));
    }

    void buttonStartsAndStopsARefresh()
    {
        Scan *scan = rangeScan(ScanType::Custom, QStringLiteral("Lab"), 40);
        s->open();
        s->outline()->expandAll();
        QWidget *viewport = s->outline()->viewport();
        QTest::mouseMove(viewport, QPoint(1, viewport->height() - 1));
        QTest::mouseMove(viewport, centreOfButton(scan));
        QVERIFY(s->cells()->isButtonShown(scan));
        s->tree->selectionModel()->clear();

        QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOfButton(scan));
        QVERIFY(scan->isRefreshing());
        QVERIFY(!s->tree->selectedScan()); // the button does not select the row
        QCOMPARE(s->cells()->buttonState(scan), HXScanTableCellView::ButtonState::Stop);
        const auto runs = FakeScanEngine::instance()->preparedRuns();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().hosts.size(), 40);
        QVERIFY(!scan->currentSimpleMassivePing()->shouldDoAQuickScan());

        QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOfButton(scan));
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(s->cells()->buttonState(scan), HXScanTableCellView::ButtonState::Refresh);
        QCOMPARE(FakeScanEngine::instance()->preparedRuns().size(), 1);
    }

    void everyKindHasAnImage()
    {
        for (int raw = 0; raw <= int(ScanType::BonjourBrowser); ++raw) {
            Scan *scan = s->f.makeScan(ScanType(raw), QStringLiteral("Kind %1").arg(raw));
            QVERIFY2(!HXScanTableCellView::iconForScan(scan).isNull(), qPrintable(scantype::name(ScanType(raw))));
        }
    }

    // A refreshing sidebar drawn in a light and a dark palette: the pie sits at the trailing
    // edge of the refreshing row only. HALVEXO_SCREENSHOT_DIR keeps the pictures.
    void refreshingSidebarLooksRight_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void refreshingSidebarLooksRight()
    {
        QFETCH(bool, dark);
        const QPalette saved = QApplication::palette();
        HXItemViewStyle::install(QStringLiteral("Fusion"));
        const QPalette palette = shotPalette(dark);
        QApplication::setPalette(palette);

        s->f.makeScan(ScanType::AllHosts);
        s->f.makeScan(ScanType::Favorites);
        s->f.makeScan(ScanType::Services);
        Scan *home = rangeScan(ScanType::NetworkScan, QStringLiteral("Home Network"), 254);
        Scan *lab = rangeScan(ScanType::Custom, QStringLiteral("Lab Rack"), 30);
        rangeScan(ScanType::NetworkScan, QStringLiteral("Office"), 20)
            ->addNetwork(s->f.makeNetwork(QStringLiteral("02:00:5e:00:00:99"))); // offline: greyed
        s->f.makeScan(ScanType::Folder, QStringLiteral("Printers"));
        s->f.makeScan(ScanType::SmartFolder, QStringLiteral("Seen Today"));
        s->open();
        s->outline()->expandAll();
        s->tree->selectScan(lab);
        s->cells()->startStopScanProgress(home);
        home->setNumberOfFinishedPings(home->numberOfObjectsInScan() * 2 / 5);
        HX_TRY_COMPARE(s->cells()->progressOpacity(home), 1.0, 2000);

        const QImage shot = s->sidebar->grab().toImage();
        if (const QByteArray dir = qgetenv("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QString::fromLocal8Bit(dir)
                + (dark ? QStringLiteral("/sidebar-dark.png") : QStringLiteral("/sidebar-light.png")));
        // The pie differs from the row's background; the idle row has nothing there.
        auto inked = [&](Scan *scan) {
            const QRect area = s->cells()
                                   ->buttonRect(s->outline()->visualRect(s->indexOf(scan)))
                                   .translated(s->outline()->viewport()->mapTo(s->sidebar.get(), QPoint()));
            const QColor background = shot.pixelColor(area.left() - 8, area.center().y());
            int differing = 0;
            for (int x = area.left(); x <= area.right(); ++x)
                for (int y = area.top(); y <= area.bottom(); ++y)
                    differing += shot.pixelColor(x, y) != background;
            return differing;
        };
        QVERIFY(inked(home) > 20);
        QCOMPARE(inked(lab), 0);
        QApplication::setPalette(saved);
    }
};

QTEST_MAIN(tst_HXScanTableCellView)
#include "tst_HXScanTableCellView.moc"
