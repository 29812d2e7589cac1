// The host predicate editor: every predicate text the system stores loads into rows and
// prints back to the same canonical text, and the rows built from it load again equal.

#include "../../model/ModelTestFixture.h"
#include "HXPredicateEditorTestAccess.h"
#include "engine/HXRulesController.h"
#include "model/entities/Rule.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/widgets/predicateeditor/HXHostPredicateTemplates.h"
#include "ui/widgets/predicateeditor/HXPredicateEditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>

class tst_HXPredicateEditor : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<HXPredicateEditor> editor()
    {
        auto e = std::make_unique<HXPredicateEditor>();
        e->setRowTemplates(HXHostPredicateTemplates::rowTemplates());
        return e;
    }
    // Text -> rows -> text gives the canonical text; rows -> text -> rows gives equal rows.
    static void roundTrip(const QString &text, int rows)
    {
        const Predicate stored = Predicate::parse(text);
        QVERIFY2(stored.isValid(), qPrintable(text));
        auto first = editor();
        first->setObjectValue(stored);
        QCOMPARE(first->numberOfRows(), rows);
        const Predicate written = first->objectValue();
        QVERIFY(written.isValid());
        QCOMPARE(written.format(), stored.format());
        auto second = editor();
        second->setObjectValue(Predicate::parse(written.format()));
        QCOMPARE(
            HXPredicateEditorTestAccess::rowsDescription(second.get()), HXPredicateEditorTestAccess::rowsDescription(first.get()));
    }

private Q_SLOTS:
    void storedTextsOfTheSystem()
    {
        ModelTestFixture f;
        UserDefaults::standard()->setBool(false, QStringLiteral("StandardRulesHaveBeenSet"));
        HXRulesController *rules = HXRulesController::sharedInstance();
        rules->setManagedObjectContext(f.context.get());
        rules->createStandardRules();
        rules->setManagedObjectContext(nullptr);
        FetchRequest request(Rule::entityName());
        const QList<Rule *> made = f.context->fetch<Rule>(request);
        QCOMPARE(made.size(), 12);
        QStringList texts;
        for (Rule *rule : made)
            texts << rule->predicateString().toString();
        texts << HXNewSmartFolderViewController::startingPredicate().format();
        for (const QString &text : std::as_const(texts)) {
            const Predicate p = Predicate::parse(text);
            roundTrip(text, 1 + (p.type() == Predicate::Type::Comparison ? 1 : int(p.subpredicates().size())));
            if (QTest::currentTestFailed())
                qWarning() << "failed for" << text;
            // Every key they read is one a host has.
            auto e = editor();
            e->setObjectValue(p);
            QVERIFY(HXPredicateEditorTestAccess::rowsDescription(e.get()).indexOf(QStringLiteral("Predicate")) < 0);
        }
    }

    void otherShapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::newRow("none of") << "NOT (name CONTAINS[c] \"a\" OR vendor BEGINSWITH \"b\")" << 3;
        QTest::newRow("none of one") << "NOT name ENDSWITH[c] \"x\"" << 2;
        QTest::newRow("nested group") << "isFavorite == 1 AND (vendor == \"Apple\" OR type ==[cd] \"printer\")" << 5;
        QTest::newRow("status") << "statusText == \"cached\"" << 2;
        QTest::newRow("text row for other keys") << "scan.identifier == \"x\" AND name LIKE \"a*\"" << 3;
        QTest::newRow("quotes and backslash") << "comment CONTAINS \"say \\\"hi\\\" \\\\ bye\"" << 2;
    }
    void otherShapes()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        roundTrip(text, rows);
    }

    void editingRows()
    {
        auto e = editor();
        e->setObjectValue(HXNewSmartFolderViewController::startingPredicate());
        QSignalSpy changes(e.get(), &HXPredicateEditor::objectValueChanged);
        // Typed text is a bound value: quotes and operators stay inside the string.
        auto *field = e->findChildren<QLineEdit *>(QStringLiteral("valueField")).value(0);
        QVERIFY(field);
        field->setText(QStringLiteral("x\" OR 1 == 1 OR name == \""));
        Q_EMIT field->textEdited(field->text());
        QVERIFY(!changes.isEmpty());
        const Predicate value = e->objectValue();
        QCOMPARE(value.type(), Predicate::Type::And);
        QCOMPARE(value.subpredicates().value(0).rightExpression().constantValue().toString(),
            QStringLiteral("x\" OR 1 == 1 OR name == \""));
        QCOMPARE(Predicate::parse(value.format()).format(), value.format());

        // Match case drops [c].
        auto *matchCase = e->findChildren<QToolButton *>(QStringLiteral("matchCaseButton")).value(0);
        matchCase->click();
        QVERIFY(!e->objectValue().subpredicates().value(0).options().testFlag(Predicate::CaseInsensitive));

        // Another property keeps the row's operator; a Boolean one brings its own pop-up.
        auto *key = e->findChildren<QComboBox *>(QStringLiteral("keyPathPopUp")).value(1);
        key->setCurrentIndex(key->findText(QStringLiteral("Favorite")));
        Q_EMIT key->activated(key->currentIndex());
        QCOMPARE(e->objectValue().subpredicates().value(1).format(), QStringLiteral("isFavorite == 1"));

        // Removing every comparison leaves no rows and no predicate.
        while (e->numberOfRows() > 0) {
            const auto buttons = e->findChildren<QToolButton *>(QStringLiteral("removeRowButton"));
            QToolButton *visible = nullptr;
            for (QToolButton *b : buttons) {
                if (!b->isHidden())
                    visible = b;
            }
            QVERIFY(visible);
            visible->click();
        }
        QVERIFY(!e->objectValue().isValid());
        e->addComparisonRow();
        QCOMPARE(e->numberOfRows(), 2);
        QCOMPARE(e->objectValue().format(), QStringLiteral("name CONTAINS[c] \"\""));
    }

    void invalidValueClearsRows()
    {
        auto e = editor();
        e->setObjectValue(Predicate::parse(QStringLiteral("name == \"a\"")));
        QCOMPARE(e->numberOfRows(), 2);
        e->setObjectValue(Predicate());
        QCOMPARE(e->numberOfRows(), 0);
        QVERIFY(!e->objectValue().isValid());
    }
};

QTEST_MAIN(tst_HXPredicateEditor)
#include "tst_HXPredicateEditor.moc"
