// The check boxes and focus frames of the application's tables and lists, as the running
// application draws them: each stands out from its row by a contrast ratio of at least 3:1 in a
// light and in dark palettes, on a selected row and on one that is not.

#include "AppHarness.h"
#include "HXCSVColumnChooserTestAccess.h"
#include "ImportSheetDriver.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "platform/PropertyListWriter.h"
#include "ui/exchange/HXCSVColumnChooser.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cmath>

namespace {

// The contrast ratio of two colours (relative luminance of sRGB).
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark palette whose window colour is close to its rows', where a style's outlines derived
// from the window vanish against them.
QPalette darkWithWindowNearTheRows()
{
    QPalette p = shotPalette(true);
    p.setColor(QPalette::Window, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2e, 0x32));
    p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::Text, QColor(0xef, 0xf0, 0xf1));
    p.setColor(QPalette::WindowText, QColor(0xef, 0xf0, 0xf1));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    p.setColor(QPalette::HighlightedText, QColor(0xef, 0xf0, 0xf1));
    return p;
}

struct Reading
{
    double ratio = 0;
    QString text;
};

// The least contrast of the check box the view draws for `index`, at the middle of each of its
// edges, against the row just left of it.
Reading checkBox(QAbstractItemView *view, const QModelIndex &index)
{
    const QImage image = view->viewport()->grab().toImage();
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = view->visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
    if (box.left() - 2 < option.rect.left() || !option.rect.contains(box))
        return { 0, QStringLiteral("box %1,%2 outside its cell").arg(box.x()).arg(box.y()) };
    const QColor row = image.pixelColor(box.left() - 2, box.center().y());
    Reading r { 1e9, QString() };
    for (const QPoint &edge : { QPoint(box.left(), box.center().y()), QPoint(box.right(), box.center().y()),
             QPoint(box.center().x(), box.top()), QPoint(box.center().x(), box.bottom()) }) {
        const QColor pixel = image.pixelColor(edge);
        if (const double c = contrast(pixel, row); c < r.ratio)
            r = { c, QStringLiteral("outline %1 on row %2").arg(pixel.name(), row.name()) };
    }
    return r;
}

// The least contrast of the focus frame drawn round `index` against its row just inside it.
Reading focusFrame(QAbstractItemView *view, const QModelIndex &index)
{
    const QImage image = view->viewport()->grab().toImage();
    const QRect cell = view->visualRect(index);
    const QColor row = image.pixelColor(cell.right() - 3, cell.center().y());
    Reading r { 1e9, QString() };
    for (const QPoint &edge : { QPoint(cell.right(), cell.center().y()), QPoint(cell.right() - 3, cell.top()),
             QPoint(cell.right() - 3, cell.bottom()) }) {
        const QColor pixel = image.pixelColor(edge);
        if (const double c = contrast(pixel, row); c < r.ratio)
            r = { c, QStringLiteral("frame %1 on row %2").arg(pixel.name(), row.name()) };
    }
    return r;
}

} // namespace

using namespace ImportSheetDriver;

class tst_ViewIndicatorContrast : public QObject
{
    Q_OBJECT

    AppHarness h;

    static void readsAgainstItsRow(const Reading &reading, const char *what)
    {
        QVERIFY2(reading.ratio >= 3.0,
            qPrintable(QStringLiteral("%1: %2 (%3:1)").arg(QLatin1String(what), reading.text).arg(reading.ratio)));
    }

    // With HALVEXO_SCREENSHOT_DIR set: the window as drawn, named after the palette's row.
    static void shoot(QWidget *window, const QString &name)
    {
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty())
            window->grab().save(
                QStringLiteral("%1/%2-%3.png")
                    .arg(dir, name,
                        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }

private Q_SLOTS:
    void init() { h.resetAccount(); }
    void cleanup()
    {
        QApplication::setPalette(QApplication::style()->standardPalette());
        h.end();
    }

    void tablesAndLists_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << QApplication::style()->standardPalette();
        QTest::newRow("dark") << shotPalette(true);
        QTest::newRow("dark, window near the rows") << darkWithWindowNearTheRows();
    }
    void tablesAndLists()
    {
        QFETCH(QPalette, palette);
        AppDelegate *d = launchWithWindow(h);
        QApplication::setPalette(palette);

        // The import sheet's check boxes, ticked and not, and the focus frame of its current cell.
        const QString path = h.env.appDataDir() + QStringLiteral("/../backup.halvexo");
        const QVariantMap host { { "ip", QStringLiteral("198.18.0.1") },
            { "pings",
                QVariantList { QVariantMap { { "time", 1.5 }, { "date", QStringLiteral("2026-11-01 08:00") } } } } };
        const QVariantMap record { { "name", QStringLiteral("Office") }, { "type", qint64(5) },
            { "hosts", QVariantList { host } }, { "networks", QVariantList() } };
        QVERIFY(PropertyListWriter::writeXmlFile(QVariantList { record, record }, path));
        HXImportScanSheet *sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        clickCheckBox(sheet, 1, HXImportRecordsModel::ReplaceColumn);
        for (int column : { HXImportRecordsModel::ImportColumn, HXImportRecordsModel::LatestPingsColumn,
                 HXImportRecordsModel::ReplaceColumn })
            for (int row : { 0, 1 }) {
                readsAgainstItsRow(checkBox(sheet->tableView(), cell(sheet, row, column)), "import sheet's check box");
                if (QTest::currentTestFailed())
                    return;
            }
        QTableView *table = sheet->tableView();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
            table->visualRect(cell(sheet, 0, HXImportRecordsModel::NameColumn)).center());
        HX_TRY_VERIFY(table->hasFocus(), 5000);
        readsAgainstItsRow(focusFrame(table, cell(sheet, 0, HXImportRecordsModel::NameColumn)), "import sheet's focus");
        shoot(sheet, QStringLiteral("contrast-import-sheet"));
        sheet->reject();

        // The CSV export's column list: a selected row and the rows round it, the current row's
        // focus frame selected and not.
        HXCSVColumnChooser::present(d->mainWindow(), [](const QStringList &) {});
        HXCSVColumnChooser *chooser = d->mainWindow()->findChild<HXCSVColumnChooser *>();
        QVERIFY(chooser);
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        QListWidget *list = HXCSVColumnChooserTestAccess::listWidget(chooser);
        const QModelIndex chosen = list->model()->index(2, 0), other = list->model()->index(list->count() - 1, 0);
        QVERIFY(list->item(0)->checkState() == Qt::Checked && list->item(other.row())->checkState() == Qt::Unchecked);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(chosen).center());
        HX_TRY_VERIFY(list->hasFocus(), 5000);
        QVERIFY(list->selectionModel()->isSelected(chosen));
        readsAgainstItsRow(checkBox(list, chosen), "selected row's check box");
        readsAgainstItsRow(focusFrame(list, chosen), "selected row's focus");
        readsAgainstItsRow(checkBox(list, other), "column list's check box");
        shoot(chooser, QStringLiteral("contrast-csv-columns"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(chosen).center());
        QVERIFY(!list->selectionModel()->isSelected(chosen));
        QCOMPARE(list->currentIndex(), chosen);
        readsAgainstItsRow(checkBox(list, chosen), "column list's check box");
        readsAgainstItsRow(focusFrame(list, chosen), "column list's focus");
        chooser->reject();
    }
};

QTEST_MAIN(tst_ViewIndicatorContrast)
#include "tst_ViewIndicatorContrast.moc"
