// The smart-folder sheet: creation with the starting predicate, editing an existing folder,
// an editor without rows, and value fields a user sees in a light and a dark palette.

#include "SheetFixture.h"
#include "ShotPalette.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/widgets/predicateeditor/HXPredicateEditor.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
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
        // The second row, which the sheet offered, left empty is no error of the user's.
        QTest::keyClicks(values.at(0), QStringLiteral("phone"));
        QVERIFY(sheet.confirmButton()->isEnabled());
        QVERIFY(message->isHidden());
        // A row the user typed in and emptied again is: fill it in or remove it.
        QTest::keyClicks(values.at(1), QStringLiteral("A"));
        QTest::keyClick(values.at(1), Qt::Key_Backspace);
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

    // Rows the sheet offers, or the user adds, and nobody fills in are left out of the folder's
    // conditions; a row whose property the user chose is the user's and has to be filled in.
    void rowsNobodyFilledInAreLeftOut()
    {
        SheetFixture f;
        HXNewSmartFolderViewController sheet;
        f.attach(&sheet);
        sheet.presentAsSheet(nullptr);
        HXPredicateEditor *editor = sheet.smartFolderPredicateEditor();
        auto *message = sheet.findChild<QLabel *>(QStringLiteral("messageLabel"));
        // The controls of that name from the top row down.
        const auto visible = [editor](const char *name) {
            QCoreApplication::processEvents();
            QList<QWidget *> out;
            for (QWidget *w : editor->findChildren<QWidget *>(QLatin1String(name)))
                if (w->isVisibleTo(editor))
                    out << w;
            std::sort(out.begin(), out.end(), [editor](QWidget *a, QWidget *b) {
                return a->mapTo(editor, QPoint()).y() < b->mapTo(editor, QPoint()).y();
            });
            return out;
        };
        QTest::keyClicks(qobject_cast<QLineEdit *>(visible("valueField").at(0)), QStringLiteral("phone"));
        // A row added after the first, left as it came.
        qobject_cast<QToolButton *>(visible("addRowButton").at(1))->click();
        QCOMPARE(editor->numberOfRows(), 4);
        QVERIFY(sheet.confirmButton()->isEnabled());
        QVERIFY(message->isHidden());
        // The user picks a property in the added row: now it is a condition to fill in.
        auto *key = qobject_cast<QComboBox *>(visible("keyPathPopUp").at(1));
        const int vendor = key->findText(QStringLiteral("Vendor"));
        QVERIFY(vendor >= 0);
        key->setCurrentIndex(vendor);
        Q_EMIT key->activated(vendor);
        QVERIFY(!sheet.confirmButton()->isEnabled());
        QVERIFY(!message->isHidden());
        QTest::keyClicks(qobject_cast<QLineEdit *>(visible("valueField").at(1)), QStringLiteral("Acme"));
        QVERIFY(sheet.confirmButton()->isEnabled());
        QVERIFY(message->isHidden());
        sheet.confirmButton()->click();
        Scan *folder = f.selectedScan();
        QVERIFY(folder);
        QCOMPARE(folder->folderPredicateString().toString(),
            QStringLiteral("name CONTAINS[c] \"phone\" AND vendor CONTAINS[c] \"Acme\""));
    }

    // The match-case toggle is drawn as a button in every row, on or off: its frame stands out
    // from the row around it.
    void matchCaseToggleLooksAlikeInEveryRow()
    {
        HXItemViewStyle::install(QStringLiteral("Fusion"));
        SheetFixture f;
        HXNewSmartFolderViewController sheet;
        f.attach(&sheet);
        sheet.presentAsSheet(nullptr);
        QCoreApplication::processEvents();
        const QList<QToolButton *> toggles
            = sheet.smartFolderPredicateEditor()->findChildren<QToolButton *>(QStringLiteral("matchCaseButton"));
        QCOMPARE(toggles.size(), 2);
        QVERIFY(toggles.at(0)->isChecked() != toggles.at(1)->isChecked()); // one on, one off
        const QImage image = sheet.grab().toImage();
        for (QToolButton *toggle : toggles) {
            const QRect box(toggle->mapTo(&sheet, QPoint(0, 0)), toggle->size());
            const QColor around = image.pixelColor(box.left() - 2, box.center().y());
            int edge = 0;
            for (int x = box.left(); x <= box.left() + 2; ++x)
                edge = std::max(edge, std::abs(image.pixelColor(x, box.center().y()).lightness() - around.lightness()));
            QVERIFY2(edge >= 24, qPrintable(QStringLiteral("%1: edge %2").arg(toggle->isChecked()).arg(edge)));
        }
        // With HALVEXO_SCREENSHOT_DIR set: the sheet in a light and a dark palette.
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            const QPalette saved = QApplication::palette();
            for (const bool dark : { false, true }) {
                QApplication::setPalette(shotPalette(dark));
                QCoreApplication::processEvents();
                QVERIFY(sheet.grab().save(
                    QStringLiteral("%1/smart-folder-%2.png").arg(dir, QLatin1String(dark ? "dark" : "light"))));
            }
            QApplication::setPalette(saved);
        }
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
        HXItemViewStyle::install(QStringLiteral("Fusion"));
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
