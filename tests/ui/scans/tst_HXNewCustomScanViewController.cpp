// The new-custom-scan sheet: range validation with the big-scan warning, and the scan it
// makes (options, network binding, name, selection and the first refresh).

#include "HXViewControllerTestAccess.h"
#include "SheetFixture.h"
#include "ui/scans/HXNewCustomScanViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

class tst_HXNewCustomScanViewController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SheetFixture> f;
    std::unique_ptr<HXNewCustomScanViewController> sheet;

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<SheetFixture>();
        sheet = std::make_unique<HXNewCustomScanViewController>();
        f->attach(sheet.get());
        sheet->presentAsSheet(nullptr);
    }
    void cleanup()
    {
        sheet.reset();
        f.reset();
    }

    void countsHosts_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<qint64>("count");
        QTest::newRow("5000") << "192.168.0.0" << "192.168.19.135" << qint64(5000);
        QTest::newRow("5001") << "192.168.0.0" << "192.168.19.136" << qint64(5001);
        QTest::newRow("over a carry") << "10.0.0.255" << "10.0.1.0" << qint64(2);
    }
    void countsHosts()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(qint64, count);
        QCOMPARE(HXNewCustomScanViewController::numberOfHostsInRange(first, last), count);
    }

    void validatesTheRange_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<int>("answer"); // to the big-scan warning
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("warnings");
        const QString wrong = QStringLiteral("Something is wrong with the Scan's first or last IP address.");
        QTest::newRow("5000 without warning") << "192.168.0.0" << "192.168.19.135" << false << 0 << true << "" << 0;
        QTest::newRow("5001 confirmed") << "192.168.0.0" << "192.168.19.136" << false << 0 << true << "" << 1;
        QTest::newRow("5001 cancelled") << "192.168.0.0" << "192.168.19.136" << false << 1 << false << "" << 1;
        QTest::newRow("60000 suppressed") << "10.0.0.0" << "10.0.234.95" << true << 1 << true << "" << 0;
        QTest::newRow("numeric order") << "10.0.0.9" << "10.0.0.10" << false << 0 << true << "" << 0;
        QTest::newRow("greater") << "10.0.0.10" << "10.0.0.9" << false << 0 << false
                                 << "The Scan's first IP address is greater than the Scan's last IP address." << 0;
        QTest::newRow("same") << "10.0.0.9" << "10.0.0.9" << false << 0 << false
                              << "The Scan's first and last IP addresses are the same." << 0;
        QTest::newRow("empty first") << "" << "10.0.0.9" << false << 0 << false << wrong << 0;
        QTest::newRow("zero last") << "10.0.0.1" << "0.0.0.0" << false << 0 << false << wrong << 0;
        QTest::newRow("octet over 255") << "300.1.1.1" << "10.0.0.9" << false << 0 << false << wrong << 0;
        QTest::newRow("not an address") << "10.0.0.1" << "10.0.0" << false << 0 << false << wrong << 0;
        QTest::newRow("second number differs")
            << "10.0.0.1" << "10.1.0.1" << true << 0 << false
            << "The Scan's first and last IP addresses must begin with the same two numbers (for example 10.1.0.1 to "
               "10.1.255.254), so a Scan covers at most 65,536 addresses."
            << 0;
    }
    void validatesTheRange()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, suppressed);
        QFETCH(int, answer);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        QFETCH(int, warnings);
        UserDefaults::standard()->setBool(suppressed, QStringLiteral("SuppressBigScanAlert"));
        sheet->scanImmediatelyButton()->setChecked(false);
        sheet->setIpFrom(first);
        sheet->setIpTo(last);
        f->answers << qMakePair(answer, false);
        QString got;
        QCOMPARE(sheet->validateIPRange(&got), valid);
        QCOMPARE(got, message);
        QCOMPARE(int(f->alerts.size()), warnings);
        if (warnings) {
            QCOMPARE(f->alerts.first().message, QStringLiteral("You are trying to create a Scan with 5,001 Hosts."));
            QCOMPARE(f->alerts.first().buttons, QStringList({ QStringLiteral("OK"), QStringLiteral("Cancel") }));
        }
    }

    void typedAddressesAreColoured()
    {
        sheet->ipFromTextField()->setText(QStringLiteral("300.1.1.1"));
        Q_EMIT sheet->ipFromTextField()->textEdited(sheet->ipFromTextField()->text());
        QCOMPARE(sheet->ipFrom(), QStringLiteral("300.1.1.1"));
        const QColor red = sheet->ipFromTextField()->palette().color(QPalette::Text);
        sheet->ipFromTextField()->setText(QStringLiteral("10.1.1.1"));
        Q_EMIT sheet->ipFromTextField()->textEdited(sheet->ipFromTextField()->text());
        QVERIFY(sheet->ipFromTextField()->palette().color(QPalette::Text) != red);
        QVERIFY(red.red() > red.green());
    }

    // The sheet is a dialog: typed input is checked as it is typed, Return presses the add
    // button only while the input is valid, Escape closes without a scan.
    void typedRangeInTheDialog_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("problem"); // empty: valid
        QTest::newRow("valid") << "198.18.0.20"
                               << "";
        QTest::newRow("octet over 255") << "198.18.0.999"
                                        << "Something is wrong with the Scan's first or last IP address.";
        QTest::newRow("below the first") << "198.17.255.1"
                                         << "The Scan's first IP address is greater than the Scan's last IP address.";
    }
    void typedRangeInTheDialog()
    {
        QFETCH(QString, last);
        QFETCH(QString, problem);
        QDialog *dialog = sheet->dialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("New Custom Scan"));
        QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        sheet->scanImmediatelyButton()->setChecked(false);
        sheet->setIpFrom(QStringLiteral("198.18.0.1"));
        QLineEdit *to = sheet->ipToTextFiels();
        to->clear();
        to->setFocus();
        QTest::keyClicks(to, last);
        QCOMPARE(sheet->createScanButton()->isEnabled(), problem.isEmpty());
        QCOMPARE(sheet->messageLabel()->isVisibleTo(sheet.get()), !problem.isEmpty());
        QCOMPARE(sheet->messageLabel()->text(), problem);
        QTest::keyClick(to, Qt::Key_Return);
        QVERIFY(f->alerts.isEmpty());
        QCOMPARE(f->scansOfType(ScanType::Custom).size(), problem.isEmpty() ? 1 : 0);
        QCOMPARE(dialog->isVisible(), !problem.isEmpty());
        if (!problem.isEmpty()) {
            QTest::keyClick(to, Qt::Key_Escape);
            QVERIFY(!dialog->isVisible());
            QVERIFY(f->scansOfType(ScanType::Custom).isEmpty());
        }
    }

    void onlyInterfacesWithAnAddressAreListed()
    {
        // An up Ethernet interface with an address and one without any.
        NetworkStateSnapshot snapshot;
        for (const int index : { 2, 7 }) {
            NetworkStateSnapshot::Link link;
            link.index = index;
            link.name = index == 2 ? QStringLiteral("eth0") : QStringLiteral("dummy0");
            link.flags = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
            link.hardwareType = 1; // ARPHRD_ETHER
            link.hardwareAddress = QByteArray::fromHex(index == 2 ? "020000aabb01" : "020000aabb07");
            snapshot.links << link;
        }
        NetworkStateSnapshot::Address address;
        address.index = 2;
        address.local = *ipv4::fromText(QStringLiteral("198.18.0.10"));
        address.prefixLength = 24;
        snapshot.addresses << address;
        f->networkState.setValues(snapshot.storeValues());
        f->remakeInterfaceInfo();
        QCOMPARE(f->interfaceInfo->interfaceList().size(), 2);
        HXViewControllerTestAccess::setInterfaceInfo(sheet.get(), f->interfaceInfo.get());
        sheet->dismiss();
        sheet->presentAsSheet(nullptr);
        QCOMPARE(sheet->interfaceTableView()->topLevelItemCount(), 1);
        QCOMPARE(sheet->interfaceTableView()->topLevelItem(0)->text(2), QStringLiteral("198.18.0.10"));
    }

    void suppressionTickedOnCancel()
    {
        UserDefaults::standard()->setBool(false, QStringLiteral("SuppressBigScanAlert"));
        sheet->scanImmediatelyButton()->setChecked(false);
        sheet->setIpFrom(QStringLiteral("10.0.0.0"));
        sheet->setIpTo(QStringLiteral("10.0.234.95"));
        f->answers << qMakePair(1, true);
        sheet->createNewCustomScan();
        QVERIFY(f->scansOfType(ScanType::Custom).isEmpty());
        QVERIFY(sheet->isVisible());
        QVERIFY(UserDefaults::standard()->boolForKey(QStringLiteral("SuppressBigScanAlert")));
        sheet->createNewCustomScan();
        QCOMPARE(f->scansOfType(ScanType::Custom).size(), 1);
        QCOMPARE(f->alerts.size(), 1);
    }

    void noNetworkForARefresh()
    {
        f->setNetwork(false);
        f->remakeInterfaceInfo();
        HXViewControllerTestAccess::setInterfaceInfo(sheet.get(), f->interfaceInfo.get());
        sheet->hide();
        sheet->presentAsSheet(nullptr);
        QVERIFY(!sheet->scanImmediatelyButton()->isChecked());
        QCOMPARE(sheet->createScanButton()->text(), QStringLiteral("Add"));
        sheet->scanImmediatelyButton()->setChecked(true);
        QCOMPARE(sheet->createScanButton()->text(), QStringLiteral("Add and refresh"));
        sheet->setIpFrom(QStringLiteral("10.0.0.1"));
        sheet->setIpTo(QStringLiteral("10.0.0.9"));
        // Shown inline while it holds, with the add button disabled; no alert.
        QVERIFY(!sheet->createScanButton()->isEnabled());
        QCOMPARE(sheet->messageLabel()->text(),
            QStringLiteral("There is no network connection to start scanning immediately."));
        QVERIFY(sheet->messageLabel()->isVisibleTo(sheet.get()));
        sheet->createNewCustomScan();
        QVERIFY(f->alerts.isEmpty());
        QVERIFY(f->scansOfType(ScanType::Custom).isEmpty());
        sheet->scanImmediatelyButton()->setChecked(false);
        QVERIFY(sheet->createScanButton()->isEnabled());
        QVERIFY(!sheet->messageLabel()->isVisibleTo(sheet.get()));
        sheet->createNewCustomScan();
        QCOMPARE(f->scansOfType(ScanType::Custom).size(), 1);
        QVERIFY(FakeScanEngine::instance()->preparedRuns().isEmpty());
    }

    void presentationFillsFromTheActiveInterface()
    {
        // The fixture's interface: 198.18.0.10/24, active.
        QCOMPARE(sheet->ipFrom(), QStringLiteral("198.18.0.0"));
        QCOMPARE(sheet->ipTo(), QStringLiteral("198.18.0.255"));
        QVERIFY(sheet->scanImmediatelyButton()->isChecked());
        QVERIFY(sheet->hookScanToCurrentNetworkButton()->isChecked());
        QCOMPARE(sheet->hookScanToNetworkDescriptionTextField()->text(),
            QStringLiteral("Hosts in this Scan can only be scanned if your Computer is connected to the current "
                           "Network."));
        sheet->hookScanToCurrentNetworkButton()->setChecked(false);
        QCOMPARE(sheet->hookScanToNetworkDescriptionTextField()->text(),
            QStringLiteral("Hosts in this Scan can be scanned from any Network."));
        QVERIFY(!sheet->adjustScanSettingsCheckBox()->isChecked());
        for (QCheckBox *box : sheet->optionCheckBoxes())
            QVERIFY(!box->isEnabled());

        // A Wi-Fi interface names an empty name field; a typed name stays.
        f->setNetwork(true, ModelTestFixture::gatewayMAC, QStringLiteral("Office"));
        f->remakeInterfaceInfo();
        HXViewControllerTestAccess::setInterfaceInfo(sheet.get(), f->interfaceInfo.get());
        sheet->hide();
        sheet->presentAsSheet(nullptr);
        QCOMPARE(sheet->nameTextField()->text(), QStringLiteral("Office Custom"));
        sheet->nameTextField()->setText(QStringLiteral("Mine"));
        sheet->interfaceTableView()->clearSelection();
        sheet->interfaceTableView()->setCurrentItem(sheet->interfaceTableView()->topLevelItem(0));
        QCOMPARE(sheet->nameTextField()->text(), QStringLiteral("Mine"));
    }

    void createsTheScan_data()
    {
        QTest::addColumn<bool>("adjust");
        QTest::addColumn<bool>("hook");
        QTest::addColumn<bool>("refresh");
        QTest::newRow("defaults, bound, refreshed") << false << true << true;
        QTest::newRow("own settings, unbound") << true << false << false;
    }
    void createsTheScan()
    {
        QFETCH(bool, adjust);
        QFETCH(bool, hook);
        QFETCH(bool, refresh);
        f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        sheet->setIpFrom(QStringLiteral("198.18.0.1"));
        sheet->setIpTo(QStringLiteral("198.18.0.20"));
        sheet->nameTextField()->setText(QStringLiteral("Lab"));
        sheet->hookScanToCurrentNetworkButton()->setChecked(hook);
        sheet->scanImmediatelyButton()->setChecked(refresh);
        sheet->adjustScanSettingsCheckBox()->setChecked(adjust);
        for (QCheckBox *box : sheet->optionCheckBoxes()) {
            QCOMPARE(box->isEnabled(), adjust);
            box->setChecked(false);
        }
        sheet->identifyHostsUsingPopUpButton()->setCurrentIndex(1);
        sheet->createNewCustomScan();

        QVERIFY(!sheet->isVisible());
        QCOMPARE(f->scansOfType(ScanType::Custom).size(), 2);
        Scan *scan = f->selectedScan();
        QVERIFY(scan);
        QCOMPARE(scan->name().value_or(QString()), QStringLiteral("Lab 2"));
        QCOMPARE(scan->IPFrom().toString(), QStringLiteral("198.18.0.1"));
        QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.18.0.20"));
        QVERIFY(!scan->hasChanges()); // saved
        QCOMPARE(scan->networks().size(), hook ? 1 : 0);
        if (hook)
            QCOMPARE(scan->networks().first()->macAddress(), ModelTestFixture::gatewayMAC);
        for (const char *key :
            { "includeCashedHosts", "lookForIPv6", "lookForDNSNames", "lookForMDNSName", "lookForOpenPorts",
                "lookForNetBIOSName" }) {
            const QVariant stored = scan->primitiveValue(QLatin1String(key));
            QCOMPARE(stored.isNull(), !adjust);
            if (adjust)
                QCOMPARE(stored.toBool(), false);
        }
        QCOMPARE(scan->hostIdentificationType(), adjust ? HostIdentificationType::IPOnly : HostIdentificationType::MACOrIP);
        const auto runs = FakeScanEngine::instance()->preparedRuns();
        QCOMPARE(runs.size(), refresh ? 1 : 0);
        if (refresh) {
            QCOMPARE(runs.first().scanObjectId, scan->objectID());
            QCOMPARE(runs.first().hosts.size(), 20);
        }
        QCOMPARE(f->engine.queued, refresh ? QList<int>({ 20 }) : QList<int>());
    }
};

QTEST_MAIN(tst_HXNewCustomScanViewController)
#include "tst_HXNewCustomScanViewController.moc"
