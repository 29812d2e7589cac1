#include "ui/widgets/HXSeperatorMenuDelegate.h"

#include <QMenu>
#include <QTest>

class tst_HXSeperatorMenuDelegate : public QObject
{
    Q_OBJECT

    static QStringList shape(const QMenu &menu)
    {
        QStringList out;
        for (QAction *a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return out;
    }

private Q_SLOTS:
    void separatorsReplaceDashes_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("positions 2 and 5") << QStringList { "a", "b", "---", "c", "d", "---", "e" }
                                           << QStringList { "a", "b", "|", "c", "d", "|", "e" };
        QTest::newRow("first and last") << QStringList { "---", "a", "---" } << QStringList { "|", "a", "|" };
        QTest::newRow("look-alikes stay") << QStringList { "--", "----", " --- " }
                                          << QStringList { "--", "----", " --- " };
        QTest::newRow("none") << QStringList { "a" } << QStringList { "a" };
    }
    void separatorsReplaceDashes()
    {
        QFETCH(QStringList, items);
        QFETCH(QStringList, expected);
        QMenu menu;
        for (const QString &title : items)
            menu.addAction(title);
        HXSeperatorMenuDelegate delegate;
        delegate.attach(&menu);
        Q_EMIT menu.aboutToShow();
        QCOMPARE(shape(menu), expected);
        Q_EMIT menu.aboutToShow(); // idempotent
        QCOMPARE(shape(menu), expected);
    }
};

QTEST_MAIN(tst_HXSeperatorMenuDelegate)
#include "tst_HXSeperatorMenuDelegate.moc"
