// The new custom host sheet with the system resolver inside a lab: a name of the lab's
// /etc/hosts becomes a host with its address; a name nobody knows creates nothing.

#include "HXNewCustomHostViewControllerTestAccess.h"
#include "InspectorFixture.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "ui/inspector/HXNewCustomHostViewController.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestNewCustomHostLab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesFromTheLabHostsFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address"); // empty: nothing created
        QTest::newRow("lab host") << "host1.lab" << "198.18.0.11";
        QTest::newRow("short lab name") << "host2" << "198.18.0.12";
        QTest::newRow("unknown name") << "nosuchhost.lab" << "";
    }
    void namesFromTheLabHostsFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        InspectorFixture f;
        Scan *sandbox = f.makeScan(ScanType::Sandbox, QStringLiteral("Sandbox"));
        Scan *office = f.makeScan(ScanType::Custom, QStringLiteral("Office"));
        f.select(office);
        HXNewCustomHostViewController sheet;
        f.attach(&sheet);
        HXNewCustomHostViewControllerTestAccess::setSandboxScan(&sheet, sandbox);
        sheet.loadViewIfNeeded();
        sheet.show();
        QSignalSpy dismissed(&sheet, &HXNewCustomHostViewController::dismissed);
        QSignalSpy failed(&sheet, &HXNewCustomHostViewController::failed);
        sheet.ipaddressTextField()->setText(name);
        sheet.addButton()->click();
        HX_TRY_VERIFY(dismissed.count() + failed.count() == 1, 15000);
        if (address.isEmpty()) {
            QVERIFY(sandbox->devices().isEmpty());
            QVERIFY(sheet.messageTextField()->text().contains(QLatin1String("Unable to create Custom Host.")));
        } else {
            QCOMPARE(sandbox->devices().size(), 1);
            QCOMPARE(sandbox->devices().first()->ip(), address);
        }
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, TestNewCustomHostLab, { .hosts = 2 })
#include "tst_HXNewCustomHostLab.moc"
