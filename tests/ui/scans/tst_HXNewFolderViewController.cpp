// The new-folder sheet: names (empty, taken), save, selection and the kept name field.

#include "SheetFixture.h"
#include "Waits.h"
#include "ui/scans/HXNewFolderViewController.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

class tst_HXNewFolderViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsSavesAndSelects_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty name") << "" << "Untitled";
        QTest::newRow("typed") << "Printers" << "Printers";
        QTest::newRow("taken") << "Taken" << "Taken 2";
    }
    void createsSavesAndSelects()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        SheetFixture f;
        f.makeScan(ScanType::Folder, QStringLiteral("Taken"));
        HXNewFolderViewController sheet;
        f.attach(&sheet);
        sheet.presentAsSheet(nullptr);
        QVERIFY(sheet.isVisible());
        sheet.nameTextField()->setText(typed);
        sheet.addButton()->click();
        QVERIFY(!sheet.isVisible());
        Scan *folder = f.selectedScan();
        QVERIFY(folder);
        QCOMPARE(folder->type(), std::optional<ScanType>(ScanType::Folder));
        QCOMPARE(folder->name().value_or(QString()), name);
        QVERIFY(!f.context->hasChanges());
        QVERIFY(!f.log.join(QLatin1Char('\n')).contains(QStringLiteral("#65rtbew")));
        // The typed name stays for the next presentation.
        sheet.presentAsSheet(nullptr);
        QCOMPARE(sheet.nameTextField()->text(), typed);
    }

    // Keys typed in the name field, as the dialog handles them.
    void keysInTheNameField_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("folders");
        QTest::newRow("Return adds one") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
        QTest::newRow("Enter adds one") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("Ctrl+Return adds one") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 1;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 0;
    }
    void keysInTheNameField()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, folders);
        SheetFixture f;
        HXNewFolderViewController sheet;
        f.attach(&sheet);
        sheet.presentAsSheet(nullptr);
        QVERIFY(sheet.dialog() && sheet.dialog()->isVisible());
        QVERIFY(!(sheet.dialog()->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        sheet.nameTextField()->setFocus();
        QTest::keyClicks(sheet.nameTextField(), QStringLiteral("Racks"));
        QTest::keyClick(sheet.nameTextField(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        HX_TRY_VERIFY(!sheet.dialog()->isVisible(), 5000);
        QCOMPARE(int(f.scansOfType(ScanType::Folder).size()), folders);
    }
};

QTEST_MAIN(tst_HXNewFolderViewController)
#include "tst_HXNewFolderViewController.moc"
