// The yes-or-no row: its two predicates, matching by text and restoring the pop-up.

#include "ui/widgets/predicateeditor/HXBooleanPredicateEditorRowTemplate.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>

class tst_HXBooleanPredicateEditorRowTemplate : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<HXPredicateEditorRowTemplate> favorite()
    {
        HXBooleanPredicateEditorRowTemplate prototype(
            QStringLiteral("isFavorite"), QStringLiteral("Favorite"), { QStringLiteral("Yes"), QStringLiteral("No") });
        auto row = prototype.clone();
        row->templateViews();
        return row;
    }
    static QComboBox *popUp(HXPredicateEditorRowTemplate *row)
    {
        return qobject_cast<QComboBox *>(row->templateViews().constLast());
    }

private Q_SLOTS:
    void predicateOfTheChoice()
    {
        auto row = favorite();
        popUp(row.get())->setCurrentIndex(0);
        QCOMPARE(row->predicateWithSubpredicates({}).format(), QStringLiteral("isFavorite == 1"));
        popUp(row.get())->setCurrentIndex(1);
        QCOMPARE(row->predicateWithSubpredicates({}).format(), QStringLiteral("isFavorite == 0"));
        popUp(row.get())->setCurrentIndex(-1);
        QCOMPARE(row->predicateWithSubpredicates({}).format(), QStringLiteral("isFavorite == 0"));
    }

    void matchAndRestore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("match");
        QTest::addColumn<int>("restored");
        QTest::newRow("true") << "isFavorite == 1" << 1.0 << 0;
        QTest::newRow("false") << "isFavorite == 0" << 1.0 << 1;
        QTest::newRow("YES prints as 1") << "isFavorite == YES" << 1.0 << 0;
        QTest::newRow("ten holds the text of one") << "isFavorite == 10" << 1.0 << 0;
        QTest::newRow("other key") << "name == 1" << 0.0 << 1;
        QTest::newRow("other operator") << "isFavorite != 1" << 0.0 << 1;
        QTest::newRow("inside a compound") << "name == \"a\" AND isFavorite == 1" << 1.0 << 0;
        QTest::newRow("key path ending in the key") << "host.isFavorite == 0" << 1.0 << 1;
    }
    void matchAndRestore()
    {
        QFETCH(QString, text);
        QFETCH(double, match);
        QFETCH(int, restored);
        const Predicate predicate = Predicate::parse(text);
        QVERIFY2(predicate.isValid(), qPrintable(predicate.errorString()));
        auto row = favorite();
        QCOMPARE(row->matchForPredicate(predicate), match);
        popUp(row.get())->setCurrentIndex(restored == 0 ? 1 : 0);
        row->setPredicate(predicate);
        QCOMPARE(popUp(row.get())->currentIndex(), restored);
    }

    void withoutKeyPathNeverMatches()
    {
        HXBooleanPredicateEditorRowTemplate empty;
        QCOMPARE(empty.matchForPredicate(Predicate::parse(QStringLiteral("isFavorite == 1"))), 0.0);
        QVERIFY(!empty.predicateWithSubpredicates({}).isValid());
        empty.setPredicate(Predicate::parse(QStringLiteral("isFavorite == 1"))); // nothing happens
    }
};

QTEST_MAIN(tst_HXBooleanPredicateEditorRowTemplate)
#include "tst_HXBooleanPredicateEditorRowTemplate.moc"
