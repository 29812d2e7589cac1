#include "ui/widgets/HXHostTableView.h"

#include <QAction>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

class tst_HXHostTableView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deleteKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("deletes");
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << true;
        QTest::newRow("delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << true;
        QTest::newRow("keypad delete") << int(Qt::Key_Delete) << int(Qt::KeypadModifier) << true;
        QTest::newRow("shift delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << false;
        QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
        QTest::newRow("arrow") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
    }
    void deleteKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, deletes);
        QStandardItemModel model(3, 1);
        HXHostTableView table;
        table.setModel(&model);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.setCurrentIndex(model.index(0, 0));

        // An application shortcut on the same key must not take the key from the table.
        QAction shortcut(&table);
        if (deletes) {
            shortcut.setShortcut(QKeySequence(key | modifiers));
            shortcut.setShortcutContext(Qt::WindowShortcut);
            table.addAction(&shortcut);
        }
        QSignalSpy triggered(&shortcut, &QAction::triggered);

        QSignalSpy requested(&table, &HXHostTableView::deleteSelectedHostsRequested);
        QTest::keyClick(&table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(requested.count(), deletes ? 1 : 0);
        if (deletes)
            QCOMPARE(triggered.count(), 0);
        if (key == Qt::Key_Down)
            QCOMPARE(table.currentIndex().row(), 1); // other keys keep the table's own handling
    }
};

QTEST_MAIN(tst_HXHostTableView)
#include "tst_HXHostTableView.moc"
