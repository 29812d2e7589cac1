// The new-folder sheet: names (empty, taken), save, selection and the kept name field.

#include "SheetFixture.h"
#include "ui/scans/HXNewFolderViewController.h"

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

    void escapeCancels()
    {
        SheetFixture f;
        HXNewFolderViewController sheet;
        f.attach(&sheet);
        sheet.presentAsSheet(nullptr);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
        QVERIFY(f.scansOfType(ScanType::Folder).isEmpty());
    }
};

QTEST_MAIN(tst_HXNewFolderViewController)
#include "tst_HXNewFolderViewController.moc"
