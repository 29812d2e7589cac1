// The smart-folder sheet: creation with the starting predicate, editing an existing folder,
// an editor without rows, and value fields a user sees in a light and a dark palette.

#include "SheetFixture.h"
#include "ShotPalette.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/widgets/predicateeditor/HXPredicateEditor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QStyleFactory>
#include <QToolButton>

class tst_HXNewSmartFolderViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createThenEdit()
    {
        SheetFixture f;
        Scan *host = f.makeScan(ScanType::Custom, QStringLiteral("Hosts"));
        Q_UNUSED(host);
        HXNewSmartFolderViewController sheet;
        f.attach(&sheet);
        sheet.presentAsSheet(nullptr);
        QCOMPARE(sheet.confirmButton()->text(), QStringLiteral("Add"));
        QCOMPARE(sheet.smartFolderPredicateEditor()->objectValue().format(),
            QStringLiteral("name CONTAINS[c] \"\" AND vendor == \"\""));
        // Empty conditions: the default button stays off, Return and Ctrl+Return add nothing.
        // No message before the user has typed: the button's tool tip says why.
        QVERIFY(!sheet.confirmButton()->isEnabled());
        auto *message = sheet.findChild<QLabel *>(QStringLiteral("messageLabel"));
        QVERIFY(message && message->isHidden());
        QCOMPARE(sheet.confirmButton()->toolTip(), QStringLiteral("Fill in each condition or remove its row."));
        QTest::keyClick(sheet.nameTextField(), Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(sheet.nameTextField(), Qt::Key_Return);
        QVERIFY(f.scansOfType(ScanType::SmartFolder).isEmpty());
        sheet.nameTextField()->setText(QStringLiteral("Phones"));
        const QList<QLineEdit *> values = sheet.smartFolderPredicateEditor()->findChildren<QLineEdit *>(QStringLiteral("valueField"));
        QCOMPARE(values.size(), 2);
        QTest::keyClicks(values.at(0), QStringLiteral("phone"));
        QVERIFY(!sheet.confirmButton()->isEnabled());
        QVERIFY(!message->isHidden());
        QCOMPARE(message->text(), QStringLiteral("Fill in each condition or remove its row."));
        QTest::keyClicks(values.at(1), QStringLiteral("Acme"));
        QVERIFY(sheet.confirmButton()->isEnabled());
        QVERIFY(message->isHidden());
        sheet.confirmButton()->click();
        QVERIFY(!sheet.isVisible());
        Scan *folder = f.selectedScan();
        QVERIFY(folder);
        QCOMPARE(folder->type(), std::optional<ScanType>(ScanType::SmartFolder));
        QCOMPARE(folder->name().value_or(QString()), QStringLiteral("Phones"));
        QCOMPARE(folder->folderPredicateString().toString(),
            QStringLiteral("name CONTAINS[c] \"phone\" AND vendor == \"Acme\""));
        QVERIFY(!f.context->hasChanges());

        // A new presentation starts afresh, whatever was entered.
        sheet.presentAsSheet(nullptr);
        QCOMPARE(sheet.nameTextField()->text(), QString());
        QVERIFY(message->isHidden());
        QCOMPARE(sheet.smartFolderPredicateEditor()->numberOfRows(), 3);
        sheet.dismiss();

        // Editing shows the folder and rewrites it; then the sheet creates again.
        sheet.setSmartFolder(folder);
        sheet.presentAsSheet(nullptr);
        QCOMPARE(sheet.confirmButton()->text(), QStringLiteral("Update"));
        QCOMPARE(sheet.nameTextField()->text(), QStringLiteral("Phones"));
        QCOMPARE(sheet.smartFolderPredicateEditor()->objectValue().format(),
            QStringLiteral("name CONTAINS[c] \"phone\" AND vendor == \"Acme\""));
        QVERIFY(sheet.confirmButton()->isEnabled());
        sheet.smartFolderPredicateEditor()->setObjectValue(Predicate::parse(QStringLiteral("isFavorite == 1")));
        sheet.nameTextField()->setText(QStringLiteral("Favourites"));
        sheet.confirmButton()->click();
        QCOMPARE(folder->folderPredicateString().toString(), QStringLiteral("isFavorite == 1"));
        QCOMPARE(folder->name().value_or(QString()), QStringLiteral("Favourites"));
        QVERIFY(!sheet.smartFolder());
        QCOMPARE(f.scansOfType(ScanType::SmartFolder).size(), 1);
        sheet.presentAsSheet(nullptr);
        QCOMPARE(sheet.confirmButton()->text(), QStringLiteral("Add"));
    }

    void editorWithoutRowsStoresNoText()
    {
        SheetFixture f;
        HXNewSmartFolderViewController sheet;
        f.attach(&sheet);
        sheet.presentAsSheet(nullptr);
        // The user removes every row.
        HXPredicateEditor *editor = sheet.smartFolderPredicateEditor();
        for (int i = 0; i < 5 && editor->numberOfRows() > 0; ++i) {
            QToolButton *remove = nullptr;
            for (QToolButton *button : editor->findChildren<QToolButton *>(QStringLiteral("removeRowButton")))
                if (button->isVisibleTo(editor))
                    remove = button;
            QVERIFY(remove);
            remove->click();
        }
        QCOMPARE(editor->numberOfRows(), 0);
        QVERIFY(sheet.confirmButton()->isEnabled());
        sheet.confirmButton()->click();
        Scan *folder = f.selectedScan();
        QVERIFY(folder);
        QVERIFY(folder->folderPredicateString().isNull());
        QCOMPARE(folder->name().value_or(QString()), QStringLiteral("Untitled"));
    }

    void unreadableStoredTextOpensWithTheStartingPredicate()
    {
        SheetFixture f;
        Scan *folder = f.makeScan(ScanType::SmartFolder, QStringLiteral("Broken"));
        folder->setFolderPredicateString(QStringLiteral("name CONTAINS ("));
        HXNewSmartFolderViewController sheet;
        f.attach(&sheet);
        sheet.setSmartFolder(folder);
        sheet.presentAsSheet(nullptr);
        QCOMPARE(sheet.smartFolderPredicateEditor()->objectValue().format(),
            HXNewSmartFolderViewController::startingPredicate().format());
    }

    // An empty value field stands out from the rows it sits on: its frame or its own background
    // differs plainly from the colour around it, in a light and in a dark palette.
    void valueFieldsStandOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void valueFieldsStandOut()
    {
        QFETCH(bool, dark);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        const QPalette saved = QApplication::palette();
        QApplication::setPalette(shotPalette(dark));
        SheetFixture f;
        HXNewSmartFolderViewController sheet;
        f.attach(&sheet);
        sheet.presentAsSheet(nullptr);
        sheet.resize(760, 380);
        QCoreApplication::processEvents();
        const QImage image = sheet.grab().toImage();
        QApplication::setPalette(saved);
        const QList<QLineEdit *> values
            = sheet.smartFolderPredicateEditor()->findChildren<QLineEdit *>(QStringLiteral("valueField"));
        QVERIFY(!values.isEmpty());
        for (QLineEdit *field : values) {
            QVERIFY(field->text().isEmpty());
            const QPoint origin = field->mapTo(&sheet, QPoint(0, 0));
            const int middle = origin.y() + field->height() / 2;
            const QColor around = image.pixelColor(origin.x() - 3, middle);
            // The strongest difference along the field's left edge, and the one of its inside.
            int edge = 0;
            for (int x = origin.x(); x <= origin.x() + 3; ++x)
                edge = std::max(edge, std::abs(image.pixelColor(x, middle).lightness() - around.lightness()));
            const QColor inside = image.pixelColor(origin.x() + field->width() - 8, middle);
            const int fill = std::abs(inside.lightness() - around.lightness());
            QVERIFY2(edge >= 24 || fill >= 12,
                qPrintable(QStringLiteral("edge %1, inside %2 around %3").arg(edge).arg(inside.name(), around.name())));
        }
    }
};

QTEST_MAIN(tst_HXNewSmartFolderViewController)
#include "tst_HXNewSmartFolderViewController.moc"
