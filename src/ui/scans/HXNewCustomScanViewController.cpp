#include "HXNewCustomScanViewController.h"

#include "HXScanRefresh.h"
#include "ui/widgets/Alert.h"
#include "model/Localization.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <arpa/inet.h>

namespace {

QCheckBox *optionBox(const char *title, const char *name)
{
    auto *box = new QCheckBox(hxLocalized(title));
    box->setObjectName(QLatin1String(name));
    return box;
}

QList<int> octets(const QString &address)
{
    QList<int> out;
    for (const QString &part : address.split(QLatin1Char('.')))
        out << part.toInt();
    return out;
}

} // namespace

HXNewCustomScanViewController::HXNewCustomScanViewController(QWidget *parent)
    : HXSheetViewController(parent)
{
    setObjectName(QStringLiteral("CustomScan"));
    setWindowTitle(hxLocalized("New Custom Scan"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(10);

    auto *intro = new QLabel(hxLocalized("Scan any range of IPv4 addresses. Type the first and last address, or "
                                         "choose an interface to scan its whole network."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    m_interfaceTableView = new QTreeWidget;
    m_interfaceTableView->setObjectName(QStringLiteral("interfaceTableView"));
    m_interfaceTableView->setRootIsDecorated(false);
    m_interfaceTableView->setAlternatingRowColors(true);
    m_interfaceTableView->setHeaderLabels(
        { hxLocalized("Interface"), hxLocalized("Type"), hxLocalized("Address"), hxLocalized("Range") });
    m_interfaceTableView->header()->setStretchLastSection(true);
    m_interfaceTableView->setMinimumHeight(96);
    m_interfaceTableView->setMaximumHeight(120);
    connect(m_interfaceTableView, &QTreeWidget::itemSelectionChanged, this,
        &HXNewCustomScanViewController::fillRangeFromSelectedInterface);
    connect(m_interfaceTableView, &QTreeWidget::itemDoubleClicked, this,
        &HXNewCustomScanViewController::fillRangeFromSelectedInterface);
    layout->addWidget(m_interfaceTableView);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_ipFromTextField = new QLineEdit;
    m_ipFromTextField->setObjectName(QStringLiteral("ipFromTextField"));
    m_ipFromTextField->setPlaceholderText(QStringLiteral("192.168.1.1"));
    m_ipToTextFiels = new QLineEdit;
    m_ipToTextFiels->setObjectName(QStringLiteral("ipToTextFiels"));
    m_ipToTextFiels->setPlaceholderText(QStringLiteral("192.168.1.254"));
    auto *range = new QHBoxLayout;
    range->addWidget(m_ipFromTextField);
    range->addWidget(new QLabel(QStringLiteral("–")));
    range->addWidget(m_ipToTextFiels);
    form->addRow(hxLocalized("Range:"), range);
    m_nameTextField = new QLineEdit;
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_nameTextField->setPlaceholderText(hxLocalized("Untitled"));
    form->addRow(hxLocalized("Name:"), m_nameTextField);
    layout->addLayout(form);

    connect(m_ipFromTextField, &QLineEdit::textEdited, this, &HXNewCustomScanViewController::setIpFrom);
    connect(m_ipToTextFiels, &QLineEdit::textEdited, this, &HXNewCustomScanViewController::setIpTo);
    // A range edited away from the selected interface's network drops that selection.
    connect(m_ipFromTextField, &QLineEdit::editingFinished, this, [this] {
        DDNetworkInterface *i = selectedInterface();
        if (i && (i->networkIPv4Address().isEmpty() || m_ipFrom != i->networkIPv4Address()))
            m_interfaceTableView->clearSelection();
    });
    connect(m_ipToTextFiels, &QLineEdit::editingFinished, this, [this] {
        DDNetworkInterface *i = selectedInterface();
        if (i && (i->broadcastIPv4Addresses().isEmpty() || m_ipTo != i->broadcastIPv4Addresses()))
            m_interfaceTableView->clearSelection();
    });

    m_hookScanToCurrentNetworkButton = optionBox("Only scan while connected to the current network",
        "hookScanToCurrentNetworkButton");
    m_hookDescription = new QLabel;
    m_hookDescription->setObjectName(QStringLiteral("hookScanToNetworkDescriptionTextField"));
    m_hookDescription->setWordWrap(true);
    m_hookDescription->setForegroundRole(QPalette::PlaceholderText);
    connect(m_hookScanToCurrentNetworkButton, &QCheckBox::toggled, this,
        &HXNewCustomScanViewController::hookScanToCurrentNetwork);
    layout->addWidget(m_hookScanToCurrentNetworkButton);
    layout->addWidget(m_hookDescription);

    m_adjustScanSettingsCheckBox = optionBox("Use these scan settings instead of the preferences:",
        "adjustScanSettingsCheckBox");
    connect(m_adjustScanSettingsCheckBox, &QCheckBox::toggled, this,
        &HXNewCustomScanViewController::adjustScanSettings);
    layout->addWidget(m_adjustScanSettingsCheckBox);
    auto *options = new QGridLayout;
    options->setContentsMargins(22, 0, 0, 0);
    m_lookForDNSNameCheckBox = optionBox("Look up DNS names", "lookForDNSNameCheckBox");
    m_lookForMDNSNameCheckBox = optionBox("Look up mDNS names", "lookForMDNSNameCheckBox");
    m_lookForNetBIOSNameCheckBox = optionBox("Look up NetBIOS names", "lookForNetBIOSNameCheckBox");
    m_lookForIPv6CheckBox = optionBox("Look up IPv6 addresses", "lookForIPv6CheckBox");
    m_lookForOpenportsCheckBox = optionBox("Look for open ports", "lookForOpenportsCheckBox");
    m_includehostsFromCacheCheckBox = optionBox("Include hosts from the cache", "includehostsFromCacheCheckBox");
    options->addWidget(m_lookForDNSNameCheckBox, 0, 0);
    options->addWidget(m_lookForMDNSNameCheckBox, 0, 1);
    options->addWidget(m_lookForNetBIOSNameCheckBox, 1, 0);
    options->addWidget(m_lookForIPv6CheckBox, 1, 1);
    options->addWidget(m_lookForOpenportsCheckBox, 2, 0);
    options->addWidget(m_includehostsFromCacheCheckBox, 2, 1);
    m_identifyHostsUsingPopUpButton = new QComboBox;
    m_identifyHostsUsingPopUpButton->setObjectName(QStringLiteral("identifyHostsUsingPopUpButton"));
    m_identifyHostsUsingPopUpButton->addItems(
        { hxLocalized("Identify hosts by MAC or IP address"), hxLocalized("Identify hosts by IP address only") });
    options->addWidget(m_identifyHostsUsingPopUpButton, 3, 0, 1, 2, Qt::AlignLeft);
    layout->addLayout(options);

    layout->addWidget(makeMessageLabel());

    auto *bottom = new QHBoxLayout;
    m_scanImmediatelyButton = optionBox("Refresh right after adding", "scanImmediatelyButton");
    connect(m_scanImmediatelyButton, &QCheckBox::toggled, this, &HXNewCustomScanViewController::updateAddButtonTitle);
    bottom->addWidget(m_scanImmediatelyButton);
    bottom->addStretch(1);
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_createScanButton = buttons->addButton(hxLocalized("Add"), QDialogButtonBox::AcceptRole);
    m_createScanButton->setObjectName(QStringLiteral("createScanButton"));
    setDefaultButton(m_createScanButton);
    m_createScanButton->setToolTip(hxLocalized("Return or Ctrl+Return"));
    connect(cancel, &QPushButton::clicked, this, &HXNewCustomScanViewController::dismiss);
    connect(m_createScanButton, &QPushButton::clicked, this, &HXNewCustomScanViewController::createNewCustomScan);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (m_createScanButton->isEnabled())
            createNewCustomScan();
    });
    connect(m_scanImmediatelyButton, &QCheckBox::toggled, this, &HXNewCustomScanViewController::updateValidation);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    adjustScanSettings();
}

QList<QCheckBox *> HXNewCustomScanViewController::optionCheckBoxes() const
{
    return { m_includehostsFromCacheCheckBox, m_lookForIPv6CheckBox, m_lookForDNSNameCheckBox,
        m_lookForMDNSNameCheckBox, m_lookForOpenportsCheckBox, m_lookForNetBIOSNameCheckBox };
}

// ---- range --------------------------------------------------------------------------------

void HXNewCustomScanViewController::colour(QLineEdit *field, const QString &text)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, isValidIPv4Address(text) ? QColor(0x26, 0xa2, 0x69) : QColor(0xe0, 0x1b, 0x24));
    field->setPalette(palette);
}

void HXNewCustomScanViewController::setIpFrom(const QString &address)
{
    m_ipFrom = address;
    if (m_ipFromTextField->text() != address)
        m_ipFromTextField->setText(address);
    colour(m_ipFromTextField, address);
    updateValidation();
}

void HXNewCustomScanViewController::setIpTo(const QString &address)
{
    m_ipTo = address;
    if (m_ipToTextFiels->text() != address)
        m_ipToTextFiels->setText(address);
    colour(m_ipToTextFiels, address);
    updateValidation();
}

bool HXNewCustomScanViewController::isValidIPv4Address(const QString &text)
{
    in_addr address {};
    return inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1;
}

qint64 HXNewCustomScanViewController::numberOfHostsInRange(const QString &first, const QString &last)
{
    const auto number = [](const QString &text) {
        const QList<int> o = octets(text);
        return qint64(o.value(0)) * 16777216 + qint64(o.value(1)) * 65536 + qint64(o.value(2)) * 256 + o.value(3);
    };
    return number(last) - number(first) + 1;
}

QString HXNewCustomScanViewController::inputProblem(bool *gateway) const
{
    if (gateway)
        *gateway = false;
    if (m_scanImmediatelyButton->isChecked()) {
        DDNetworkInterfaceInfo *info = interfaceInfo();
        if (!info || !info->anyNetworkIsAvailable())
            return hxLocalized("There is no network connection to start scanning immediately.");
        if (info->activeInterface()->hostIPv4Address().size() < 7) {
            if (gateway)
                *gateway = true;
            return hxLocalized("There is something wrong with your default gateway. Halvexo could not find a "
                               "valid gateway. If this message continues to show up, please contact support "
                               "for help.");
        }
    }
    const QString zero = QStringLiteral("0.0.0.0");
    if (m_ipFrom.isEmpty() || m_ipTo.isEmpty() || m_ipFrom == zero || m_ipTo == zero || !isValidIPv4Address(m_ipFrom)
        || !isValidIPv4Address(m_ipTo))
        return hxLocalized("Something is wrong with the Scan's first or last IP address.");
    const QList<int> from = octets(m_ipFrom);
    const QList<int> to = octets(m_ipTo);
    if (from == to)
        return hxLocalized("The Scan's first and last IP addresses are the same.");
    if (from > to)
        return hxLocalized("The Scan's first IP address is greater than the Scan's last IP address.");
    // The address list is walked within one block of 65,536 addresses.
    if (from.mid(0, 2) != to.mid(0, 2))
        return hxLocalized("The Scan's first and last IP addresses must begin with the same two numbers "
                           "(for example 10.1.0.1 to 10.1.255.254), so a Scan covers at most 65,536 addresses.");
    return QString();
}

void HXNewCustomScanViewController::updateValidation()
{
    const QString problem = inputProblem();
    // Before anything is typed the add button is only disabled.
    const bool untouched = m_ipFrom.isEmpty() && m_ipTo.isEmpty();
    showInputProblem(problem);
    if (untouched && messageLabel())
        messageLabel()->hide();
}

bool HXNewCustomScanViewController::validateIPRange(QString *message)
{
    bool gateway = false;
    *message = inputProblem(&gateway);
    if (gateway)
        hxLog(QStringLiteral("ERROR: Something is wrong with the network configuration, router IP: ")
            + interfaceInfo()->activeInterface()->hostIPv4Address());
    if (!message->isEmpty())
        return false;
    const qint64 count = numberOfHostsInRange(m_ipFrom, m_ipTo);
    if (count <= 5000 || defaults()->boolForKey(QStringLiteral("SuppressBigScanAlert")))
        return true;
    AlertRequest alert;
    alert.style = AlertRequest::Informational;
    alert.message
        = hxFormat(hxLocalized("You are trying to create a Scan with %d Hosts."), { QLocale().toString(count) });
    alert.informativeText
        = hxLocalized("It may take up to %.0f minutes to complete the Scan. You may want to create a Custom Scan.")
              .replace(QStringLiteral("%.0f"), QLocale().toString(double(float(count) * 0.035f / 60.0f), 'f', 0));
    alert.buttons = { hxLocalized("OK"), hxLocalized("Cancel") };
    alert.suppressionButtonTitle = hxLocalized("Do not show this warning again.");
    bool suppress = false;
    alert.suppressionChecked = &suppress;
    const int answer = Alert::run(alert);
    if (suppress)
        defaults()->setBool(true, QStringLiteral("SuppressBigScanAlert"));
    return answer == 0;
}

// ---- creating -------------------------------------------------------------------------------

void HXNewCustomScanViewController::createNewCustomScan()
{
    // A problem with the input is shown inline, never as an alert after the fact.
    QString message;
    const bool valid = validateIPRange(&message);
    if (!message.isEmpty())
        showInputProblem(message);
    if (!valid)
        return;
    // The current network is known by its gateway: one the neighbour table does not hold now
    // is resolved first, and the scan is bound to whatever answers.
    DDNetworkInterfaceInfo *info = interfaceInfo();
    if (m_hookScanToCurrentNetworkButton->isChecked() && info && info->activeGatewayMayHaveChanged()) {
        if (m_awaitingGateway)
            return;
        m_awaitingGateway = true;
        m_createScanButton->setEnabled(false);
        QPointer<HXNewCustomScanViewController> self(this);
        info->resolveActiveGateway([self] {
            if (!self)
                return;
            self->m_awaitingGateway = false;
            self->updateValidation();
            if (self->isVisible())
                self->createValidatedScan();
        });
        return;
    }
    createValidatedScan();
}

void HXNewCustomScanViewController::createValidatedScan()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    auto *scan = context->insert<Scan>();
    if (m_hookScanToCurrentNetworkButton->isChecked()) {
        DDNetworkInterfaceInfo *info = interfaceInfo();
        DDNetworkInterface *active = info ? info->activeInterface() : nullptr;
        if (active && active->isGatewayMACConfirmed() && !active->gatewayIPv4Address().isEmpty()
            && !active->gatewayMACAddress().isEmpty() && !active->networkIPv4Address().isEmpty()
            && !active->subnetMask().isEmpty() && !active->broadcastIPv4Addresses().isEmpty()) {
            if (Network *network = Network::findOrCreateNetwork(active->gatewayMACAddress(),
                    active->gatewayIPv4Address(), active->networkIPv4Address(), active->broadcastIPv4Addresses(),
                    active->subnetMask(), std::nullopt, context))
                scan->addNetwork(network);
        }
    }
    scan->setIPFrom(m_ipFrom);
    scan->setIPTo(m_ipTo);
    scan->setType(ScanType::Custom);
    scan->setName(m_nameTextField->text());
    if (m_adjustScanSettingsCheckBox->isChecked()) {
        scan->setIncludeCashedHosts(m_includehostsFromCacheCheckBox->isChecked());
        scan->setLookForIPv6(m_lookForIPv6CheckBox->isChecked());
        scan->setLookForDNSNames(m_lookForDNSNameCheckBox->isChecked());
        scan->setLookForMDNSName(m_lookForMDNSNameCheckBox->isChecked());
        scan->setLookForOpenPorts(m_lookForOpenportsCheckBox->isChecked());
        scan->setLookForNetBIOSName(m_lookForNetBIOSNameCheckBox->isChecked());
        scan->setHostIdentificationType(m_identifyHostsUsingPopUpButton->currentIndex() == 1
                ? HostIdentificationType::IPOnly
                : HostIdentificationType::MACOrIP);
    }
    const bool refresh = m_scanImmediatelyButton->isChecked();
    dismiss();
    saveAndSelect(scan, QStringLiteral("ERROR: #rgu§DEddd"));
    if (refresh)
        HXScanRefresh::refresh(scan);
}

// ---- controls -----------------------------------------------------------------------------

void HXNewCustomScanViewController::updateAddButtonTitle()
{
    m_createScanButton->setText(
        m_scanImmediatelyButton->isChecked() ? hxLocalized("Add and refresh") : hxLocalized("Add"));
}

void HXNewCustomScanViewController::hookScanToCurrentNetwork()
{
    m_hookDescription->setText(m_hookScanToCurrentNetworkButton->isChecked()
            ? hxLocalized("Hosts in this Scan can only be scanned if your Computer is connected to the current "
                          "Network.")
            : hxLocalized("Hosts in this Scan can be scanned from any Network."));
}

void HXNewCustomScanViewController::adjustScanSettings()
{
    const bool on = m_adjustScanSettingsCheckBox->isChecked();
    for (QCheckBox *box : optionCheckBoxes())
        box->setEnabled(on);
    m_identifyHostsUsingPopUpButton->setEnabled(on);
}

// ---- interfaces -----------------------------------------------------------------------------

void HXNewCustomScanViewController::reloadInterfaces()
{
    m_interfaceTableView->clear();
    m_interfaces.clear();
    DDNetworkInterfaceInfo *info = interfaceInfo();
    QList<DDNetworkInterface *> list = info ? info->interfaceList() : QList<DDNetworkInterface *>();
    QCollator collator;
    collator.setNumericMode(true);
    std::stable_sort(list.begin(), list.end(), [&](DDNetworkInterface *a, DDNetworkInterface *b) {
        if (a->isActive() != b->isActive())
            return a->isActive();
        return collator.compare(a->ipv4Range(), b->ipv4Range()) > 0;
    });
    for (DDNetworkInterface *i : list) {
        // Only interfaces with an IPv4 address give a range.
        if (i->hostIPv4Address().isEmpty())
            continue;
        auto *item = new QTreeWidgetItem({ i->detailedName() + QStringLiteral(" (") + i->name() + QLatin1Char(')'),
            i->type(), i->hostIPv4Address(), i->ipv4Range() });
        item->setIcon(
            0, QIcon::fromTheme(i->isActive() ? QStringLiteral("network-wired") : QStringLiteral("network-offline")));
        m_interfaceTableView->addTopLevelItem(item);
        m_interfaces << i;
    }
    for (int c = 0; c < 3; ++c)
        m_interfaceTableView->resizeColumnToContents(c);
}

DDNetworkInterface *HXNewCustomScanViewController::selectedInterface() const
{
    const QList<QTreeWidgetItem *> selected = m_interfaceTableView->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    return m_interfaces.value(m_interfaceTableView->indexOfTopLevelItem(selected.first())).data();
}

void HXNewCustomScanViewController::fillRangeFromSelectedInterface()
{
    DDNetworkInterface *i = selectedInterface();
    if (!i)
        return;
    if (!i->networkIPv4Address().isEmpty() && !i->broadcastIPv4Addresses().isEmpty()) {
        setIpFrom(i->networkIPv4Address());
        setIpTo(i->broadcastIPv4Addresses());
        if (!i->gatewaySSID().isEmpty() && m_nameTextField->text().isEmpty())
            m_nameTextField->setText(i->gatewaySSID() + QLatin1Char(' ') + hxLocalized("Custom"));
    } else {
        setIpFrom(QString());
        setIpTo(QString());
    }
}

HXNewCustomScanViewController::~HXNewCustomScanViewController()
{
    // The sheet's base class takes the dialog apart, which moves focus out of a field: its
    // editing-finished handlers must not reach this part of the object any more.
    for (QLineEdit *field : { m_ipFromTextField, m_ipToTextFiels, m_nameTextField })
        field->disconnect(this);
}

void HXNewCustomScanViewController::viewWillAppear()
{
    HXSheetViewController::viewWillAppear();
    DDNetworkInterfaceInfo *info = interfaceInfo();
    const bool available = info && info->anyNetworkIsAvailable();
    m_scanImmediatelyButton->setChecked(available);
    updateAddButtonTitle();
    m_hookScanToCurrentNetworkButton->setChecked(available);
    hookScanToCurrentNetwork();
    m_nameTextField->clear();
    reloadInterfaces();
    for (int row = 0; row < m_interfaces.size(); ++row) {
        if (m_interfaces.at(row) && m_interfaces.at(row)->isActive()) {
            m_interfaceTableView->setCurrentItem(m_interfaceTableView->topLevelItem(row));
            break;
        }
    }
    m_adjustScanSettingsCheckBox->setChecked(false);
    adjustScanSettings();
    updateValidation();
}

void HXNewCustomScanViewController::viewDidAppear()
{
    HXSheetViewController::viewDidAppear();
    m_nameTextField->setFocus();
}
