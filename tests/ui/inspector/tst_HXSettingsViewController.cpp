// The settings pane: two-way edits of the selected hosts and scan (one announcement per
// host, all hosts written), mixed values, the address range validation, the slider
// positions, the image pop-up, the resets, the SSH password through the keychain, and the
// remote-access ports and public address with their defaults and checks.

#include "FakeKeychain.h"
#include "HXSettingsViewControllerTestAccess.h"
#include "InspectorFixture.h"
#include "Waits.h"
#include "ui/inspector/HXSettingsViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

using Pane = HXSettingsViewController;

class tst_HXSettingsViewController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InspectorFixture> f;
    std::unique_ptr<Pane> pane;
    Scan *office = nullptr;

    void show()
    {
        pane.reset(f->attach(new Pane));
        pane->loadViewIfNeeded();
        pane->resize(340, 720);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        f->processEvents();
    }
    // Types into a line edit and ends the editing as a user would.
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    static int countKey(const QSignalSpy &spy, const QString &key)
    {
        int n = 0;
        for (const QList<QVariant> &args : spy)
            n += args.at(0).toString() == key ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<InspectorFixture>();
        office = f->makeScan(ScanType::Custom, QStringLiteral("Office"));
        UserDefaults::standard()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
    }
    void cleanup()
    {
        pane.reset();
        f.reset();
    }

    void editsReachEverySelectedHostOnce_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::newRow("name") << "hostNameTextField" << "name";
        QTest::newRow("type") << "hostTypesComboBox" << "type";
        QTest::newRow("vendor") << "vendorNamesComboBox" << "vendor";
        QTest::newRow("model") << "modelIDComboBox" << "modelID";
        QTest::newRow("telnet user") << "telnetUsernameComboBox" << "telnetUsername";
        QTest::newRow("ssh user") << "sshUsernameComboBox" << "sshUsername";
    }
    void editsReachEverySelectedHostOnce()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        Device *other = f->makeHost(office, QStringLiteral("10.0.0.3"));
        f->select(office);
        show();
        f->selectHosts({ a, b });
        QWidget *widget = pane->findChild<QWidget *>(control);
        QVERIFY(widget);
        auto *edit = qobject_cast<QLineEdit *>(widget);
        if (!edit)
            edit = qobject_cast<QComboBox *>(widget)->lineEdit();
        QSignalSpy spyA(a, &ManagedObject::valueChanged);
        QSignalSpy spyB(b, &ManagedObject::valueChanged);
        type(edit, QStringLiteral("kiosk"));
        QCOMPARE(a->value(key).toString(), QStringLiteral("kiosk"));
        QCOMPARE(b->value(key).toString(), QStringLiteral("kiosk"));
        QVERIFY(other->value(key).toString() != QStringLiteral("kiosk"));
        QCOMPARE(countKey(spyA, key), 1);
        QCOMPARE(countKey(spyB, key), 1);

        // Ending the editing again without a change writes nothing.
        spyA.clear();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(countKey(spyA, key), 0);

        // A change in the store shows in the control.
        a->setValueForKey(key, QStringLiteral("desk"));
        b->setValueForKey(key, QStringLiteral("desk"));
        edit->clearFocus();
        HX_TRY_COMPARE(edit->text(), QStringLiteral("desk"), 5000);
    }

    void mixedValuesForSeveralHosts()
    {
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        a->setType(QStringLiteral("printer"));
        b->setType(QStringLiteral("router"));
        a->setName(QStringLiteral("same"));
        b->setName(QStringLiteral("same"));
        a->setWillBeMonitored(true);
        b->setWillBeMonitored(false);
        f->select(office);
        show();
        f->selectHosts({ a, b });
        QCOMPARE(pane->hostNameTextField()->text(), QStringLiteral("same"));
        QCOMPARE(pane->hostTypesComboBox()->currentText(), QString());
        QCOMPARE(pane->hostTypesComboBox()->lineEdit()->placeholderText(), QStringLiteral("Multiple Values"));
        QCOMPARE(HXSettingsViewControllerTestAccess::monitorCheckBox(pane.get())->checkState(), Qt::PartiallyChecked);
        HXSettingsViewControllerTestAccess::monitorCheckBox(pane.get())->click();
        QCOMPARE(a->willBeMonitored().toBool(), b->willBeMonitored().toBool());
        HX_TRY_VERIFY(
            HXSettingsViewControllerTestAccess::monitorCheckBox(pane.get())->checkState() != Qt::PartiallyChecked,
            5000);

        // The completion list holds the distinct types of every host.
        pane->updateHostTypes();
        QStringList items;
        for (int i = 0; i < pane->hostTypesComboBox()->count(); ++i)
            items << pane->hostTypesComboBox()->itemText(i);
        QCOMPARE(items, (QStringList { "printer", "router" }));
    }

    void addressRange_data()
    {
        QTest::addColumn<QString>("field"); // the field edited
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("last, first empty, 300") << "ipTo" << "" << "" << "10.0.0.300" << false;
        QTest::newRow("last, first empty, 30") << "ipTo" << "" << "" << "10.0.0.30" << true;
        QTest::newRow("first equal to last") << "ipFrom" << "" << "10.0.0.1" << "10.0.0.1" << false;
        QTest::newRow("last equal to first") << "ipTo" << "10.0.0.1" << "" << "10.0.0.1" << false;
        QTest::newRow("numeric order") << "ipTo" << "10.0.0.9" << "" << "10.0.0.10" << true;
        QTest::newRow("reversed") << "ipTo" << "10.0.0.9" << "" << "10.0.0.8" << false;
        QTest::newRow("across a /16") << "ipTo" << "10.1.255.250" << "" << "10.2.0.5" << true;
        QTest::newRow("reversed across a /16") << "ipFrom" << "" << "10.1.0.5" << "10.2.0.0" << false;
        QTest::newRow("bad octet") << "ipFrom" << "" << "" << "10.0.256.1" << false;
        QTest::newRow("three parts") << "ipFrom" << "" << "" << "10.0.1" << false;
        QTest::newRow("host name") << "ipFrom" << "" << "" << "router.lan" << false;
        QTest::newRow("first emptied, last set") << "ipFrom" << "10.0.0.1" << "10.0.0.9" << "" << true;
        QTest::newRow("last emptied, first set") << "ipTo" << "10.0.0.1" << "10.0.0.9" << "" << false;
    }
    void addressRange()
    {
        QFETCH(QString, field);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        if (!from.isEmpty())
            office->setIPFrom(from);
        if (!to.isEmpty())
            office->setIPTo(to);
        f->select(office);
        UserDefaults::standard()->setInteger(1, QStringLiteral("SelectedInfosSettingsTab"));
        show();
        QLineEdit *edit = field == QLatin1String("ipFrom") ? pane->ipFromTextField() : pane->ipToTextField();
        QCOMPARE(pane->isValidObject(edit, value), accepted);
        QVERIFY(!pane->isValidObject(edit, QVariant(42)));
        QVERIFY(!pane->isValidObject(pane->hostNameTextField(), QStringLiteral("10.0.0.1")));

        // Through the field: a refused value is not written and the field shows the scan's.
        const QVariant before = field == QLatin1String("ipFrom") ? office->IPFrom() : office->IPTo();
        type(edit, value);
        const QVariant after = field == QLatin1String("ipFrom") ? office->IPFrom() : office->IPTo();
        if (accepted) {
            QCOMPARE(after.toString(), value);
        } else {
            QCOMPARE(after, before);
            QCOMPARE(edit->text(), before.toString());
        }
    }

    void sliderPositions_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("position");
        QTest::newRow("10 s") << QVariant(10) << 0;
        QTest::newRow("2 h") << QVariant(7200) << 12;
        QTest::newRow("12 h") << QVariant(43200) << 22;
        QTest::newRow("not in the table") << QVariant(77) << 1;
    }
    void sliderPositions()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, position);
        office->setMonitoringIntervall(stored);
        f->select(office);
        show();
        QCOMPARE(pane->monitoringIntervallSlider()->maximum(), 22);
        QCOMPARE(pane->monitoringIntervallSlider()->value(), position);
        QCOMPARE(Pane::sliderValues().size(), 23);
        QCOMPARE(Pane::sliderValues().at(12), 7200);
        pane->monitoringIntervallSlider()->setValue(position == 12 ? 13 : 12);
        QCOMPARE(office->monitoringIntervall(), position == 12 ? 10800.0 : 7200.0);
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::monitoringIntervallTextField(pane.get())->text(),
            office->monitoringIntervallString(), 5000);
    }

    void scanOptionsAndReset()
    {
        f->select(office);
        show();
        QCheckBox *netbios
            = HXSettingsViewControllerTestAccess::scanOptionCheckBox(pane.get(), Pane::LookForNetBIOSName);
        QVERIFY(!netbios->isChecked());
        netbios->click();
        QVERIFY(office->lookForNetBIOSName());
        office->setTimeout(900);
        pane->resetToDefaultScanSettings();
        QVERIFY(!office->lookForNetBIOSName());
        QCOMPARE(office->timeout(), 1700);
        HX_TRY_VERIFY(!netbios->isChecked(), 5000);
    }

    void imagePopUp()
    {
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        f->select(office);
        show();
        QComboBox *popUp = pane->imagesPopUpButton();
        popUp->showPopup(); // its items are made at its first use
        popUp->hidePopup();
        QList<int> images;
        for (int i = 0; i < popUp->count(); ++i)
            if (!popUp->itemData(i).toString().isEmpty())
                images << i;
        if (images.size() < 2)
            QSKIP("the image catalogue is not available");
        const QString first = popUp->itemData(images.at(0)).toString();
        const QString second = popUp->itemData(images.at(1)).toString();
        a->setImageName(first);
        b->setImageName(second);
        f->selectHosts({ a, b });
        QCOMPARE(popUp->currentIndex(), -1);
        popUp->setCurrentIndex(images.at(1));
        pane->selectHostImage();
        QCOMPARE(a->imageName(), second);
        QCOMPARE(b->imageName(), second);
        pane->updateHostImagePopUpSelection();
        QCOMPARE(popUp->currentIndex(), images.at(1));
        // Too narrow for its title, the pop-up elides it and gives it whole as its tool tip.
        const int wide = popUp->width();
        popUp->setFixedWidth(popUp->iconSize().width() + 40);
        popUp->grab();
        QCOMPARE(popUp->toolTip(), popUp->currentText());
        popUp->setFixedWidth(std::max(wide, popUp->fontMetrics().horizontalAdvance(popUp->currentText()) + 120));
        popUp->grab();
        QCOMPARE(popUp->toolTip(), QString());
        popUp->setMinimumWidth(0);
        popUp->setMaximumWidth(QWIDGETSIZE_MAX);
        // A name no item has selects nothing.
        a->setImageName(QStringLiteral("deleted-custom.png"));
        f->selectHosts({ a });
        QCOMPARE(popUp->currentIndex(), -1);
        pane->resetHostImage();
        QVERIFY(a->primitiveValue(QStringLiteral("imageName")).isNull());
    }

    void resetsAndVendorList_data()
    {
        QTest::addColumn<bool>("byKeyboard"); // the focus entering the box, else its list opened
        QTest::newRow("list opened") << false;
        QTest::newRow("focus") << true;
    }
    void resetsAndVendorList()
    {
        QFETCH(bool, byKeyboard);
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        a->setName(QStringLiteral("mine"));
        a->setVendor(QStringLiteral("Acme"));
        f->select(office);
        show();
        f->selectHosts({ a });
        pane->resetName();
        QVERIFY(a->primitiveValue(QStringLiteral("name")).isNull());
        // The vendor list is read at the box's first use, and keeps the host's vendor shown.
        QComboBox *box = pane->vendorNamesComboBox();
        QCOMPARE(box->count(), 0);
        QVERIFY(!HXSettingsViewControllerTestAccess::vendorNamesArePrepared(pane.get()));
        if (byKeyboard) {
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QCoreApplication::sendEvent(box->lineEdit(), &in);
        } else {
            box->showPopup();
            box->hidePopup();
        }
        HX_TRY_VERIFY(HXSettingsViewControllerTestAccess::vendorNamesArePrepared(pane.get()), 5000);
        QVERIFY(box->findText(QStringLiteral("Acme")) >= 0);
        QVERIFY(box->count() > 1); // and the vendors of the MAC table
        QCOMPARE(box->currentText(), QStringLiteral("Acme"));
        QSignalSpy lists(pane.get(), &Pane::vendorNamesChanged);
        pane->resetVendor();
        QVERIFY(a->vendor() != QStringLiteral("Acme"));
        QVERIFY(lists.count() >= 1); // "HostVendorDidChange" reads the list again
    }

    // The boxes' lists and the image pop-up are made at their first use, not with the pane:
    // a box's list opened from the keyboard, or the focus entering it, fills it, and the
    // selected host's value shows before and after; the pop-up, enabled only with hosts
    // selected, is filled by the first selection to show a host's image item.
    void listsAreMadeAtFirstUse_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("item"); // an item the list holds once made; empty: any
        QTest::addColumn<bool>("byFocus"); // else its list opened with Alt+Down
        QTest::newRow("type, list") << "hostTypesComboBox" << "printer" << false;
        QTest::newRow("type, focus") << "hostTypesComboBox" << "printer" << true;
        QTest::newRow("telnet user, list") << "telnetUsernameComboBox" << "op" << false;
        QTest::newRow("ssh user, focus") << "sshUsernameComboBox" << "admin" << true;
        QTest::newRow("model, list") << "modelIDComboBox" << "" << false;
        QTest::newRow("image, list") << "imagesPopUpButton" << "" << false;
    }
    void listsAreMadeAtFirstUse()
    {
        QFETCH(QString, control);
        QFETCH(QString, item);
        QFETCH(bool, byFocus);
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        a->setType(QStringLiteral("printer"));
        a->setValueForKey(QStringLiteral("telnetUsername"), QStringLiteral("op"));
        a->setSshUsername(QStringLiteral("admin"));
        f->select(office);
        show();
        auto *box = pane->findChild<QComboBox *>(control);
        QVERIFY(box);
        QCOMPARE(box->count(), 0);
        f->selectHosts({ a });
        const bool image = control == QLatin1String("imagesPopUpButton");
        if (image) {
            if (box->count() == 0)
                QSKIP("the image catalogue is not available");
        } else {
            QCOMPARE(box->count(), 0);
            if (!item.isEmpty())
                QCOMPARE(box->currentText(), item);
        }
        if (byFocus) {
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QCoreApplication::sendEvent(box->lineEdit(), &in);
        } else {
            QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
            HX_TRY_VERIFY(box->view()->isVisible(), 5000);
            box->hidePopup();
        }
        if (item.isEmpty()) {
            if (box->count() == 0)
                QSKIP("the table behind the list is not available");
        } else {
            QVERIFY(box->findText(item) >= 0);
            QCOMPARE(box->currentText(), item);
        }
    }

    void sshPasswordGoesToTheKeychainOnly()
    {
        FakeKeychain keychain;
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        a->setSshUsername(QStringLiteral("admin"));
        b->setSshUsername(QStringLiteral("admin"));
        f->select(office);
        show();
        f->selectHosts({ a, b });
        QLineEdit *field = HXSettingsViewControllerTestAccess::sshPasswordTextField(pane.get());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        type(field, QStringLiteral("s3cret"));
        QCOMPARE(a->sshPassword(), QStringLiteral("s3cret"));
        QCOMPARE(b->sshPassword(), QStringLiteral("s3cret"));
        // The field never holds the stored secret, and nothing logs it.
        HX_TRY_COMPARE(field->text(), QString(), 5000);
        HX_TRY_COMPARE(field->placeholderText(), QStringLiteral("Stored in the keyring"), 5000);
        for (const QString &line : std::as_const(f->log))
            QVERIFY(!line.contains(QLatin1String("s3cret")));
        pane->findChild<QAction *>(QStringLiteral("forgetPasswordAction"))->trigger();
        QVERIFY(a->sshPassword().isEmpty());
        QVERIFY(!a->isSSHScriptReady());
    }

    // A port the hosts do not have shows as a placeholder, never as a value. Return confirms
    // what the field shows, the placeholder included; the service's user name (or, for Wake on
    // LAN, its check box) stores the port shown beside it. A text that is no port is refused
    // with a message under the field; no message shows before the user types.
    void portsArePlaceholdersUntilTheServiceIsSetUp_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("setUp"); // the control that sets the service up
        QTest::newRow("ssh") << "sshPortTextField"
                             << "sshPort" << 22 << "sshUsernameComboBox";
        QTest::newRow("telnet") << "telnetPortTextField"
                                << "telnetPort" << 23 << "telnetUsernameComboBox";
        QTest::newRow("wake on lan") << "wolPortTextField"
                                     << "wolPort" << 9 << "wakeOnLANCheckBox";
    }
    void portsArePlaceholdersUntilTheServiceIsSetUp()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(int, shown);
        QFETCH(QString, setUp);
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        f->select(office);
        show();
        auto *field = pane->findChild<QLineEdit *>(control);
        QLabel *message = HXSettingsViewControllerTestAccess::validationMessage(pane.get(), field);
        // No host: nothing to show, and no message.
        QVERIFY(!field->isEnabled());
        QVERIFY(message->isHidden());
        QCOMPARE(field->placeholderText(), QString());
        f->selectHosts({ a, b });
        QVERIFY(field->isEnabled());
        QCOMPARE(field->text(), QString());
        QCOMPARE(field->placeholderText(), QString::number(shown));
        QVERIFY(message->isHidden());

        // Passing through the field stores nothing; Return stores the port it shows.
        field->setFocus();
        pane->hostNameTextField()->setFocus();
        QVERIFY(a->primitiveValue(key).isNull());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(a->primitiveValue(key).toInt(), shown);
        QCOMPARE(b->primitiveValue(key).toInt(), shown);
        HX_TRY_COMPARE(field->text(), QString::number(shown), 5000);
        // The unticked "Send via Internet" of the remote commands is confirmed with it.
        const bool remote = key != QLatin1String("telnetPort");
        QCOMPARE(a->primitiveValue(QStringLiteral("sendViaIPOrDomain")).isNull(), !remote);

        for (const char *bad : { "0", "65536", "22a", "-1" }) {
            type(field, QString::fromLatin1(bad));
            QCOMPARE(a->primitiveValue(key).toInt(), shown);
            QVERIFY2(!message->isHidden(), bad);
            QCOMPARE(message->text(), QStringLiteral("Enter a port from 1 to 65535."));
        }
        type(field, QStringLiteral("65535"));
        QCOMPARE(a->primitiveValue(key).toInt(), 65535);
        QCOMPARE(b->primitiveValue(key).toInt(), 65535);
        QVERIFY(message->isHidden());

        // Different ports show none; Return on that field changes nothing.
        a->setValueForKey(key, 2222);
        HX_TRY_COMPARE(field->placeholderText(), QStringLiteral("Multiple Values"), 5000);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(a->primitiveValue(key).toInt(), 2222);
        QCOMPARE(b->primitiveValue(key).toInt(), 65535);

        // Emptied, the hosts have no port; setting the service up stores the one shown.
        type(field, QStringLiteral("65535"));
        type(field, QString());
        QVERIFY(a->primitiveValue(key).isNull());
        QVERIFY(b->primitiveValue(key).isNull());
        HX_TRY_COMPARE(field->placeholderText(), QString::number(shown), 5000);
        QVERIFY(message->isHidden());
        if (auto *box = pane->findChild<QComboBox *>(setUp)) {
            type(box->lineEdit(), QStringLiteral("admin"));
        } else {
            auto *check = pane->findChild<QCheckBox *>(setUp);
            QVERIFY(check && !check->isChecked());
            check->click();
        }
        QCOMPARE(a->primitiveValue(key).toInt(), shown);
        QCOMPARE(b->primitiveValue(key).toInt(), shown);
        HX_TRY_COMPARE(field->text(), QString::number(shown), 5000);
        // A host with its own port keeps it.
        a->setValueForKey(key, 2200);
        if (auto *box = pane->findChild<QComboBox *>(setUp)) {
            type(box->lineEdit(), QStringLiteral("root"));
            QCOMPARE(a->primitiveValue(key).toInt(), 2200);
        } else {
            // Unticked, Wake on LAN has no port.
            auto *check = pane->findChild<QCheckBox *>(setUp);
            HX_TRY_VERIFY(check->isChecked(), 5000);
            check->click();
            QVERIFY(a->primitiveValue(key).isNull());
            QVERIFY(b->primitiveValue(key).isNull());
        }
    }

    // The scan's public address or domain: an address or a host name, never an option.
    void publicAddressOfTheScan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("domain") << "vpn.example.org" << true;
        QTest::newRow("domain with final dot") << "vpn.example.org." << true;
        QTest::newRow("single label") << "gateway" << true;
        QTest::newRow("IPv4") << "198.51.100.7" << true;
        QTest::newRow("IPv6") << "2001:db8::7" << true;
        QTest::newRow("option") << "-oProxyCommand=sh" << false;
        QTest::newRow("label starting with a hyphen") << "-vpn.example.org" << false;
        QTest::newRow("space") << "vpn example.org" << false;
        QTest::newRow("URL") << "https://vpn.example.org/" << false;
        QTest::newRow("short address") << "10.1" << false;
        QTest::newRow("number") << "167772161" << false;
        QTest::newRow("bad octet") << "198.51.100.300" << false;
        QTest::newRow("user at host") << "root@vpn.example.org" << false;
        QTest::newRow("non-ASCII") << "vpn.exämple.org" << false;
        QTest::newRow("text after a NUL") << QStringLiteral("1.2.3.4%1-oProxyCommand=sh").arg(QChar(0)) << false;
    }
    void publicAddressOfTheScan()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        f->select(office);
        UserDefaults::standard()->setInteger(1, QStringLiteral("SelectedInfosSettingsTab"));
        show();
        QLineEdit *field = HXSettingsViewControllerTestAccess::ipOrDomainTextField(pane.get());
        QVERIFY(field->isEnabled());
        office->setIpOrDomain(QStringLiteral("old.example.org"));
        HX_TRY_COMPARE(field->text(), QStringLiteral("old.example.org"), 5000);
        // Pasted: QTest types ASCII only.
        field->setFocus();
        field->selectAll();
        field->insert(text);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(office->ipOrDomain().toString(), accepted ? text : QStringLiteral("old.example.org"));
        QCOMPARE(HXSettingsViewControllerTestAccess::validationMessage(pane.get(), field)->isHidden(), accepted);
        // Emptied, the scan has none.
        type(field, QString());
        QVERIFY(office->ipOrDomain().isNull());
        QVERIFY(HXSettingsViewControllerTestAccess::validationMessage(pane.get(), field)->isHidden());
    }

    // "Send via Internet" needs the public address of the host's scan.
    void sendViaInternetNeedsThePublicAddress()
    {
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        f->select(office);
        show();
        f->selectHosts({ a });
        QCheckBox *box = HXSettingsViewControllerTestAccess::sendViaIPOrDomainCheckBox(pane.get());
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->isChecked());

        pane->focusField(HostSettingField::ScanIPOrDomain);
        QCOMPARE(pane->pages()->currentIndex(), 1);
        QCOMPARE(pane->window()->focusWidget(), HXSettingsViewControllerTestAccess::ipOrDomainTextField(pane.get()));
        type(HXSettingsViewControllerTestAccess::ipOrDomainTextField(pane.get()), QStringLiteral("vpn.example.org"));
        QCOMPARE(office->ipOrDomain().toString(), QStringLiteral("vpn.example.org"));

        HX_TRY_VERIFY(box->isEnabled(), 5000);
        pane->focusField(HostSettingField::SendViaIPOrDomain);
        QCOMPARE(pane->pages()->currentIndex(), 0);
        QCOMPARE(pane->window()->focusWidget(), box);
        QVERIFY(a->sendViaIPOrDomain().isNull());
        box->click();
        QCOMPARE(a->sendViaIPOrDomain().toBool(), true);
        QVERIFY(box->toolTip().contains(QLatin1String("vpn.example.org")));
    }
};

QTEST_MAIN(tst_HXSettingsViewController)
#include "tst_HXSettingsViewController.moc"
