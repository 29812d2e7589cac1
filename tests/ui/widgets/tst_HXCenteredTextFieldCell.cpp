#include "Waits.h"
#include "ui/widgets/HXCenteredTextFieldCell.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

class tst_HXCenteredTextFieldCell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titleRect_data()
    {
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<int>("textHeight");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("centred") << QRect(0, 10, 100, 36) << 16 << QRect(0, 20, 100, 16);
        QTest::newRow("as tall") << QRect(0, 0, 100, 16) << 16 << QRect(0, 0, 100, 16);
        QTest::newRow("taller keeps the bounds") << QRect(0, 0, 100, 12) << 16 << QRect(0, 0, 100, 12);
        QTest::newRow("no text") << QRect(5, 0, 50, 18) << 0 << QRect(5, 9, 50, 0);
    }
    void titleRect()
    {
        QFETCH(QRect, bounds);
        QFETCH(int, textHeight);
        QFETCH(QRect, expected);
        QCOMPARE(HXCenteredTextFieldCell::titleRect(bounds, textHeight), expected);
    }

    // The text sits in the vertical middle of a tall row, in the highlighted-text colour
    // while selected.
    void paintsCentredText()
    {
        QStandardItemModel model(1, 1);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("MMMMMMMM")));
        QTableView view;
        QPalette p = view.palette();
        p.setColor(QPalette::Text, Qt::black);
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Highlight, Qt::darkBlue);
        p.setColor(QPalette::HighlightedText, Qt::white);
        view.setPalette(p);
        view.setShowGrid(false);
        view.setModel(&model);
        view.setItemDelegate(new HXCenteredTextFieldCell(&view));
        view.verticalHeader()->setDefaultSectionSize(60);
        view.setColumnWidth(0, 200);
        view.resize(260, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        HX_TRY_VERIFY(view.visualRect(model.index(0, 0)).height() == 60, 5000);
        const QRect cell = view.visualRect(model.index(0, 0));
        auto darkRows = [&](const QImage &shot, bool light) {
            QList<int> rows;
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                for (int x = cell.left() + 2; x < cell.left() + 100; ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (light ? c.lightness() > 200 : c.lightness() < 60) {
                        rows << y;
                        break;
                    }
                }
            }
            return rows;
        };
        const QImage plain = view.viewport()->grab().toImage();
        const QList<int> rows = darkRows(plain, false);
        QVERIFY(!rows.isEmpty());
        const double middle = (rows.first() + rows.last()) / 2.0;
        QVERIFY2(qAbs(middle - cell.center().y()) <= 3, qPrintable(QString::number(middle)));

        view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);
        QVERIFY(!darkRows(view.viewport()->grab().toImage(), true).isEmpty());
    }
};

QTEST_MAIN(tst_HXCenteredTextFieldCell)
#include "tst_HXCenteredTextFieldCell.moc"
