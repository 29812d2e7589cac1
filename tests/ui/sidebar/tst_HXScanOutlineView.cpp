// The sidebar's outline: a menu over scan rows only, section headers that cannot be
// selected, a first section without a disclosure triangle, no keyboard focus, and the
// in-place rename that commits once.

#include "HXScanOutlineViewTestAccess.h"
#include "HXSidebarViewControllerTestAccess.h"
#include "SidebarFixture.h"
#include "platform/NotificationHub.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

class tst_HXScanOutlineView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SidebarFixture> s;
    Scan *all = nullptr;
    Scan *lab = nullptr;

    QRect rowRect(ManagedObject *object) const { return s->outline()->visualRect(s->indexOf(object)); }

private Q_SLOTS:
    void init()
    {
        s = std::make_unique<SidebarFixture>();
        all = s->f.makeScan(ScanType::AllHosts);
        lab = s->f.makeScan(ScanType::Custom, QStringLiteral("Lab"));
        s->f.makeScan(ScanType::Custom, QStringLiteral("Office"));
        s->open();
        s->outline()->expandAll();
    }
    void cleanup() { s.reset(); }

    void menuOnlyOverScanRows()
    {
        HXScanOutlineView *outline = s->outline();
        QCOMPARE(outline->menuForPosition(rowRect(lab).center()),
            HXSidebarViewControllerTestAccess::contextMenu(s->sidebar.get()));
        QCOMPARE(outline->menuForPosition(rowRect(all).center()),
            HXSidebarViewControllerTestAccess::contextMenu(s->sidebar.get()));
        QVERIFY(!outline->menuForPosition(rowRect(lab->header()).center()));
        QVERIFY(!outline->menuForPosition(QPoint(10, outline->viewport()->height() - 2)));
        QCOMPARE(outline->numberOfRows(), 5);
    }

    void headersAreNotSelectedAndTheFirstStaysOpen()
    {
        HXScanOutlineView *outline = s->outline();
        QWidget *viewport = outline->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowRect(lab).center());
        QCOMPARE(s->tree->selectedScan(), lab);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowRect(lab->header()).center());
        QCOMPARE(s->tree->selectedScan(), lab);
        QCOMPARE(s->tree->selectionIndexPath(), QList<int>({ 1, 0 }));

        // Where the first row's triangle would be, a click changes nothing.
        const QModelIndex first = s->tree->model()->index(0, 0);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(3, outline->visualRect(first).center().y()));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, outline->visualRect(first).center());
        QVERIFY(outline->isExpanded(first));
        // Another section collapses on a double click.
        const QModelIndex custom = s->indexOf(lab->header());
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, outline->visualRect(custom).center());
        QVERIFY(!outline->isExpanded(custom));
    }

    void clicksLeaveTheFocusWhereItWas()
    {
        QLineEdit elsewhere;
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        elsewhere.setFocus();
        QCOMPARE(s->outline()->focusPolicy(), Qt::TabFocus); // the keyboard's, not a click's
        QTest::mouseClick(s->outline()->viewport(), Qt::LeftButton, {}, rowRect(lab).center());
        QVERIFY(!s->outline()->hasFocus());
    }

    void renameCommitsOnce_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("ending"); // 0 Return, 1 focus leaves, 2 Escape
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("renames");
        QTest::newRow("return") << "Rack" << 0 << "Rack" << 1;
        QTest::newRow("focus leaves") << "Rack" << 1 << "Rack" << 1;
        QTest::newRow("escape") << "Rack" << 2 << "Lab" << 0;
        QTest::newRow("unchanged") << "Lab" << 0 << "Lab" << 0;
        QTest::newRow("empty") << "" << 0 << "Lab" << 0;
        QTest::newRow("taken name gets a number") << "Office" << 0 << "Office 2" << 1;
    }
    void renameCommitsOnce()
    {
        QFETCH(QString, typed);
        QFETCH(int, ending);
        QFETCH(QString, name);
        QFETCH(int, renames);
        QSignalSpy posted(NotificationHub::instance(), &NotificationHub::scanNameDidChange);
        QTest::mouseDClick(s->outline()->viewport(), Qt::LeftButton, {}, rowRect(lab).center());
        QLineEdit *field = HXScanOutlineViewTestAccess::renameEditor(s->outline());
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("Lab"));
        QCOMPARE(field->selectedText(), QStringLiteral("Lab"));
        field->setText(typed);
        if (ending == 0) {
            QTest::keyClick(field, Qt::Key_Return);
            field->clearFocus(); // leaving afterwards must not commit again
            Q_EMIT field->editingFinished();
        } else if (ending == 1) {
            Q_EMIT field->editingFinished();
        } else {
            QTest::keyClick(field, Qt::Key_Escape);
        }
        QVERIFY(!HXScanOutlineViewTestAccess::renameEditor(s->outline()));
        QCOMPARE(lab->name().value_or(QString()), name);
        QCOMPARE(posted.count(), renames);
    }

    void generalScansKeepTheirNames()
    {
        QTest::mouseDClick(s->outline()->viewport(), Qt::LeftButton, {}, rowRect(all).center());
        QVERIFY(!HXScanOutlineViewTestAccess::renameEditor(s->outline()));
        QVERIFY(!s->outline()->beginRename(s->indexOf(lab->header())));
    }
};

QTEST_MAIN(tst_HXScanOutlineView)
#include "tst_HXScanOutlineView.moc"
