// The filter bar: toggles grouped by scan kind, the hosts filter they set, and the reset
// that the search field asks for.

#include "HXArrayControllerTestAccess.h"
#include "HostListFixture.h"
#include "ui/hostlist/FilterBarViewController.h"

#include <QAbstractItemModelTester>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QToolButton>

class tst_FilterBarViewController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HostListFixture> f;
    std::unique_ptr<FilterBarViewController> bar;

    void show()
    {
        bar.reset(f->attach(new FilterBarViewController));
        bar->loadViewIfNeeded();
        bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    }
    QStringList layoutText() const
    {
        QStringList out;
        for (QWidget *w : bar->arrangedViews()) {
            if (w == bar->descriptionTextField())
                out << QStringLiteral("caption");
            else if (auto *button = qobject_cast<QToolButton *>(w))
                out << button->property("scanName").toString();
            else if (qobject_cast<QFrame *>(w))
                out << QStringLiteral("|");
        }
        return out;
    }
    QToolButton *toggle(const QString &name, int nth = 0) const
    {
        for (QToolButton *b : bar->scanButtons())
            if (b->property("scanName").toString() == name && nth-- == 0)
                return b;
        return nullptr;
    }

private Q_SLOTS:
    void init() { f = std::make_unique<HostListFixture>(); }
    void cleanup()
    {
        bar.reset();
        f.reset();
    }

    void togglesComeGroupedByKind()
    {
        f->makeScan(ScanType::Custom, QStringLiteral("Lab & Co"));
        f->makeScan(ScanType::NetworkScan, QStringLiteral("Office"));
        f->makeScan(ScanType::NetworkScan, QStringLiteral("Home"));
        f->makeScan(ScanType::Folder, QStringLiteral("Printers"));
        f->makeScan(ScanType::AllHosts, QStringLiteral("All Hosts"));
        f->processEvents();
        show();
        QCOMPARE(layoutText(),
            QStringList({ "caption", "|", "Home", "Office", "|", "Lab & Co" }));
        QCOMPARE(toggle(QStringLiteral("Lab & Co"))->text(), QStringLiteral("Lab && Co")); // no mnemonic
        QVERIFY(!toggle(QStringLiteral("Home"))->isChecked());
        QCOMPARE(HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::FilterBarViewController),
            bar.get());

        // A new scan appears at the next rebuild; earlier states are gone.
        toggle(QStringLiteral("Home"))->setChecked(true);
        f->makeScan(ScanType::Sandbox, QStringLiteral("Sandbox"));
        f->processEvents();
        bar->rebuildScanButtons();
        QCOMPARE(layoutText().mid(6), QStringList({ "|", "Sandbox" }));
        QVERIFY(!toggle(QStringLiteral("Home"))->isChecked());

        bar->hide();
        QVERIFY(!HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::FilterBarViewController));
    }

    void emptyStoreShowsTheCaptionOnly()
    {
        show();
        QCOMPARE(layoutText(), QStringList({ "caption" }));
    }

    void togglesFilterTheHostsByScanName()
    {
        Scan *home = f->makeScan(ScanType::NetworkScan, QStringLiteral("Home"));
        Scan *office = f->makeScan(ScanType::NetworkScan, QStringLiteral("Office"));
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Scan *twin = f->makeScan(ScanType::Custom, QStringLiteral("Lab 2"));
        f->host(home, QStringLiteral("198.18.0.1"));
        f->host(office, QStringLiteral("198.18.1.1"));
        f->host(lab, QStringLiteral("198.18.2.1"));
        f->host(twin, QStringLiteral("198.18.3.1"));
        Scan *all = f->makeScan(ScanType::AllHosts, QStringLiteral("All Hosts"));
        f->select(all);
        show();
        QAbstractItemModelTester tester(f->hosts.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(f->hosts->rowCount(), 4);

        toggle(QStringLiteral("Home"))->click();
        toggle(QStringLiteral("Office"))->click();
        QCOMPARE(f->arrangedIps(), QStringList({ "198.18.0.1", "198.18.1.1" }));
        QVERIFY(HXArrayControllerTestAccess::filterPredicate(f->hosts.get()));

        // Both off again: no filter at all rather than an empty list.
        toggle(QStringLiteral("Home"))->click();
        toggle(QStringLiteral("Office"))->click();
        QVERIFY(!HXArrayControllerTestAccess::filterPredicate(f->hosts.get()));
        QCOMPARE(f->hosts->rowCount(), 4);

        // Toggles of two kinds together.
        toggle(QStringLiteral("Lab"))->click();
        toggle(QStringLiteral("Lab 2"))->click();
        toggle(QStringLiteral("Home"))->click();
        QCOMPARE(f->arrangedIps(), QStringList({ "198.18.0.1", "198.18.2.1", "198.18.3.1" }));

        // The search field's reset turns the toggles off and leaves the filter to it.
        bar->resetScanButtons();
        for (QToolButton *b : bar->scanButtons())
            QVERIFY(!b->isChecked());
        QVERIFY(HXArrayControllerTestAccess::filterPredicate(f->hosts.get()));
    }
};

QTEST_MAIN(tst_FilterBarViewController)
#include "tst_FilterBarViewController.moc"
