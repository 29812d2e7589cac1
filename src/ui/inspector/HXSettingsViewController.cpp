#include "HXSettingsViewController.h"

#include "HXSettingsViewControllerPrivate.h"
#include "InspectorSupport.h"
#include "model/EditsUnderWay.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "platform/AddressSyntax.h"
#include "platform/Keychain.h"
#include "platform/NotificationHub.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/networks/HXNetworksEditViewController.h"
#include "ui/widgets/HXSegmentedButton.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QComboBox *editableBox(QWidget *parent, const char *name, QComboBox *box = nullptr)
{
    if (!box)
        box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Wide enough for a vendor's name; where that does not fit beside its label, the form puts
    // the box below it. The form gives the room to expanding fields only: the box takes the
    // inspector's width.
    box->setMinimumContentsLength(16);
    box->setSizePolicy(QSizePolicy::Expanding, box->sizePolicy().verticalPolicy());
    box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    box->completer()->setCompletionMode(QCompleter::PopupCompletion);
    return box;
}

// An editable box whose list is read at its first use.
QComboBox *editableBoxFilledOnUse(QWidget *parent, const char *name, std::function<void()> fill)
{
    auto *box = new settingspane::FilledOnUseComboBox(parent, std::move(fill));
    editableBox(parent, name, box);
    box->watchLineEdit();
    return box;
}

QToolButton *resetButton(QWidget *parent, const QString &tip, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(hxicons::themeIcon(QStringLiteral("edit-undo")));
    button->setToolTip(tip);
    return button;
}

QWidget *row(QWidget *parent, std::initializer_list<QWidget *> widgets)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    bool first = true;
    for (QWidget *w : widgets) {
        // The buttons keep their size; the first control takes what is left.
        if (!first)
            w->setSizePolicy(QSizePolicy::Fixed, w->sizePolicy().verticalPolicy());
        layout->addWidget(w, first ? 1 : 0);
        first = false;
    }
    return box;
}

// Notes that the user picked an item of a box's list (a click or Return in its pop-up), so
// that only such a choice, not a completer's or a focus change's, counts as an edit.
class ChoiceWatcher : public QObject
{
public:
    explicit ChoiceWatcher(QComboBox *box)
        : QObject(box)
    {
        box->view()->installEventFilter(this);
        box->view()->viewport()->installEventFilter(this);
    }
    bool take()
    {
        const bool was = m_chosen;
        m_chosen = false;
        return was;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            m_chosen = true;
        else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                m_chosen = true;
        }
        return false;
    }

private:
    bool m_chosen = false;
};

// An empty port field stands for no port of the host's own.
QString portProblem(const QString &text)
{
    return text.isEmpty() || inspector::portNumber(text) ? QString() : tr("Enter a port from 1 to 65535.");
}

QString publicAddressProblem(const QString &text)
{
    return text.isEmpty() || AddressSyntax::isPublicAddress(text) ? QString()
                                                                  : tr("Enter an IP address or a domain name.");
}

// A port field as wide as five digits.
QLineEdit *fitPort(QLineEdit *field)
{
    field->setMaxLength(5);
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 14);
    field->setToolTip(tr("1 to 65535"));
    return field;
}

} // namespace

const QList<int> &HXSettingsViewController::sliderValues()
{
    static const QList<int> values = [] {
        QList<int> out { 10, 30, 60, 120, 300, 600, 900, 1200, 1800, 2700, 3600, 5400 };
        for (int seconds = 7200; seconds <= 43200; seconds += 3600)
            out << seconds;
        return out;
    }();
    return values;
}

// The controls outlive this object's own destructor by a moment (QWidget deletes them);
// their last signals (focus leaving, editing finished) must not reach it.
HXSettingsViewController::~HXSettingsViewController()
{
    const QList<QObject *> children = findChildren<QObject *>();
    for (QObject *child : children) {
        disconnect(child, nullptr, this, nullptr);
        child->removeEventFilter(this);
    }
    delete m_networksEdit.data();
}

HXSettingsViewController::HXSettingsViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("HXSettingsViewController"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    outer->addWidget(HXSegmentedButton::makeRow({ tr("Host"), tr("Scan") }, kSelectedInfosSettingsTab, this), 0,
        Qt::AlignHCenter);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages, 1);

    // ---- host page ---------------------------------------------------------------------
    auto *hostScroll = new QScrollArea(m_pages);
    hostScroll->setWidgetResizable(true);
    hostScroll->setFrameShape(QFrame::NoFrame);
    hostScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *hostPage = new QWidget(hostScroll);
    auto *form = new QFormLayout(hostPage);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // In a narrow inspector a field goes below its label instead of being cut.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);

    m_hostNameTextField = new QLineEdit(hostPage);
    m_hostNameTextField->setObjectName(QStringLiteral("hostNameTextField"));
    m_hostNameTextField->setClearButtonEnabled(true);
    auto *resetNameButton = resetButton(hostPage, tr("Use the automatic name"), "resetNameButton");
    connect(resetNameButton, &QToolButton::clicked, this, &HXSettingsViewController::resetName);
    connect(m_hostNameTextField, &QLineEdit::editingFinished, this, [this] {
        if (!m_hostNameTextField->isModified())
            return;
        m_hostNameTextField->setModified(false);
        const QString text = m_hostNameTextField->text().trimmed();
        if (text.isEmpty())
            resetName();
        else
            writeHosts(QStringLiteral("name"), text);
    });
    form->addRow(tr("Name:"), row(hostPage, { m_hostNameTextField, resetNameButton }));

    // The lists of the boxes and the image pop-up are read at their first use, not with the
    // window: they show the selected hosts' values without them.
    m_hostTypesComboBox = editableBoxFilledOnUse(hostPage, "hostTypesComboBox", [this] { updateHostTypes(); });
    form->addRow(tr("Type:"), m_hostTypesComboBox);

    // Its items (the MAC vendor table and every host's vendor) are read at its first use.
    auto *vendorBox = new settingspane::FilledOnUseComboBox(hostPage, [this] { prepareVendorNames(); });
    m_vendorNamesComboBox = editableBox(hostPage, "vendorNamesComboBox", vendorBox);
    vendorBox->watchLineEdit();
    auto *resetVendorButton = resetButton(hostPage, tr("Use the vendor of the MAC address"), "resetVendorButton");
    connect(resetVendorButton, &QToolButton::clicked, this, &HXSettingsViewController::resetVendor);
    form->addRow(tr("Vendor:"), row(hostPage, { m_vendorNamesComboBox, resetVendorButton }));

    m_imagesPopUpButton = new settingspane::FilledOnUseComboBox(hostPage, [this] {
        rebuildHostImagePopUp();
        updateHostImagePopUpSelection();
    });
    m_imagesPopUpButton->setObjectName(QStringLiteral("imagesPopUpButton"));
    m_imagesPopUpButton->setIconSize(QSize(24, 24));
    m_imagesPopUpButton->setMaxVisibleItems(16);
    m_imagesPopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_imagesPopUpButton->setMinimumContentsLength(8);
    connect(m_imagesPopUpButton, &QComboBox::activated, this, &HXSettingsViewController::selectHostImage);
    auto *chooseImageButton = new QToolButton(hostPage);
    chooseImageButton->setObjectName(QStringLiteral("chooseImageButton"));
    chooseImageButton->setText(tr("Choose…"));
    chooseImageButton->setToolTip(tr("Choose among every host image, or import your own"));
    connect(chooseImageButton, &QToolButton::clicked, this, &HXSettingsViewController::showHostImageChooser);
    auto *resetImageButton = resetButton(hostPage, tr("Use the automatic image"), "resetImageButton");
    connect(resetImageButton, &QToolButton::clicked, this, &HXSettingsViewController::resetHostImage);
    form->addRow(tr("Image:"), row(hostPage, { m_imagesPopUpButton, chooseImageButton, resetImageButton }));

    m_modelIDComboBox = editableBoxFilledOnUse(hostPage, "modelIDComboBox", [this] { fillModelIDs(); });
    form->addRow(tr("Model:"), m_modelIDComboBox);

    // Each port sits beside its user name; its problem, if any, shows below the row.
    const auto userRow = [this, hostPage, form](const QString &label, QComboBox *user, QLineEdit **port,
                             const char *portName) {
        QLineEdit *field = fitPort(checkedField(hostPage, portName, &portProblem));
        *port = field;
        // A user name is short: the box, its port and their labels fit the narrowest inspector.
        user->setMinimumContentsLength(8);
        auto *portLabel = new QLabel(tr("Port"), hostPage);
        portLabel->setBuddy(field);
        form->addRow(label, row(hostPage, { user, portLabel, field }));
        addMessageRow(form, field);
    };
    m_telnetUsernameComboBox
        = editableBoxFilledOnUse(hostPage, "telnetUsernameComboBox", [this] { updateTelnetUsernames(); });
    userRow(tr("Telnet user:"), m_telnetUsernameComboBox, &m_telnetPortTextField, "telnetPortTextField");
    m_sshUsernameComboBox = editableBoxFilledOnUse(hostPage, "sshUsernameComboBox", [this] { updateSSHUsernames(); });
    userRow(tr("SSH user:"), m_sshUsernameComboBox, &m_sshPortTextField, "sshPortTextField");
    m_sshPasswordTextField = new QLineEdit(hostPage);
    m_sshPasswordTextField->setObjectName(QStringLiteral("sshPasswordTextField"));
    m_sshPasswordTextField->setEchoMode(QLineEdit::Password);
    m_sshPasswordTextField->setToolTip(tr("Kept in the keyring; type a new password to replace it"));
    auto *forget = m_sshPasswordTextField->addAction(
        hxicons::themeIcon(QStringLiteral("edit-clear")), QLineEdit::TrailingPosition);
    forget->setObjectName(QStringLiteral("forgetPasswordAction"));
    forget->setToolTip(tr("Forget the stored password"));
    connect(forget, &QAction::triggered, this, [this] {
        m_sshPasswordTextField->clear();
        m_sshPasswordTextField->setModified(false);
        writeHosts(QStringLiteral("sshPassword"), QString());
        scheduleRefresh();
    });
    // The stored secret is never read into the field; typing a new one replaces it.
    connect(m_sshPasswordTextField, &QLineEdit::editingFinished, this, [this] {
        const QString password = m_sshPasswordTextField->text();
        if (!m_sshPasswordTextField->isModified() || password.isEmpty())
            return;
        m_sshPasswordTextField->clear();
        m_sshPasswordTextField->setModified(false);
        writeHosts(QStringLiteral("sshPassword"), password);
        scheduleRefresh();
    });
    form->addRow(tr("SSH password:"), m_sshPasswordTextField);

    addMessageRow(form, m_sshPasswordTextField);

    // Ticked while the hosts have a Wake-on-LAN port; ticking stores the port shown beside it.
    m_wakeOnLANCheckBox = new QCheckBox(tr("Enabled"), hostPage);
    m_wakeOnLANCheckBox->setObjectName(QStringLiteral("wakeOnLANCheckBox"));
    m_wakeOnLANCheckBox->setToolTip(tr("Wake this Host with a magic packet to the port beside"));
    connect(m_wakeOnLANCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        m_wakeOnLANCheckBox->setTristate(false);
        if (on)
            storeShownPort(m_wolPortTextField);
        else
            writeHosts(QStringLiteral("wolPort"), QVariant());
    });
    m_wolPortTextField = fitPort(checkedField(hostPage, "wolPortTextField", &portProblem));
    auto *wolPortLabel = new QLabel(tr("Port"), hostPage);
    wolPortLabel->setBuddy(m_wolPortTextField);
    form->addRow(tr("Wake on LAN:"), row(hostPage, { m_wakeOnLANCheckBox, wolPortLabel, m_wolPortTextField }));
    addMessageRow(form, m_wolPortTextField);
    const QList<std::tuple<QLineEdit *, QString, int>> ports
        = { { m_telnetPortTextField, QStringLiteral("telnetPort"), defaultTelnetPort },
              { m_sshPortTextField, QStringLiteral("sshPort"), defaultSSHPort },
              { m_wolPortTextField, QStringLiteral("wolPort"), defaultWakeOnLANPort } };
    for (const auto &[field, key, port] : ports) {
        // Return confirms what the field shows, its placeholder included; leaving the field
        // stores what was typed.
        connect(field, &QLineEdit::returnPressed, this, [this, field] { commitPort(field, true); });
        field->installEventFilter(this);
        m_portKeys.insert(field, key);
        m_portDefaults.insert(field, port);
    }

    // Wake on LAN and the remote commands go to the scan's public address instead of the host's.
    m_sendViaIPOrDomainCheckBox = new QCheckBox(tr("Send via Internet"), hostPage);
    m_sendViaIPOrDomainCheckBox->setObjectName(QStringLiteral("sendViaIPOrDomainCheckBox"));
    connect(m_sendViaIPOrDomainCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        m_sendViaIPOrDomainCheckBox->setTristate(false);
        writeHosts(QStringLiteral("sendViaIPOrDomain"), on);
    });
    // Across both columns: beside the labels it does not fit the narrowest inspector.
    form->addRow(m_sendViaIPOrDomainCheckBox);
    addMessageRow(form, m_sendViaIPOrDomainCheckBox);

    m_monitorCheckBox = new QCheckBox(tr("Monitor this Host"), hostPage);
    m_monitorCheckBox->setObjectName(QStringLiteral("monitorCheckBox"));
    connect(m_monitorCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        m_monitorCheckBox->setTristate(false);
        writeHosts(QStringLiteral("willBeMonitored"), on);
    });
    auto *helpButton = new QToolButton(hostPage);
    helpButton->setObjectName(QStringLiteral("hostSettingsHelpButton"));
    helpButton->setAutoRaise(true);
    helpButton->setIcon(hxicons::themeIcon(QStringLiteral("help-contents")));
    helpButton->setToolTip(tr("Help"));
    connect(helpButton, &QToolButton::clicked, this, [this, helpButton] {
        if (!m_help)
            m_help = new HXHelpViewController(this);
        m_help->setTextArray(hostSettingsHelpTexts());
        m_help->popup(helpButton);
    });
    auto *monitorRow = row(hostPage, { m_monitorCheckBox, helpButton });
    form->addRow(QString(), monitorRow);
    hostScroll->setWidget(hostPage);
    m_pages->addWidget(hostScroll);
    // A host field being typed in holds its hosts until its editing ends.
    EditsUnderWay::add(this, [this, hostScroll] {
        QList<ManagedObject *> held;
        if (inspector::isTypingIn(hostScroll))
            for (Device *host : hosts())
                held << host;
        return held;
    });

    // Each editable box writes its key to the hosts when its editing ends or an item is
    // chosen, then reads its list again.
    const auto bindBox = [this](QComboBox *box, const QString &key, std::function<void()> updateList,
                             QLineEdit *servicePort = nullptr) {
        const auto commit = [this, box, key, updateList, servicePort] {
            if (m_refreshing || !box->lineEdit()->isModified())
                return;
            box->lineEdit()->setModified(false);
            const QString text = box->currentText().trimmed();
            writeHosts(key, text.isEmpty() ? QVariant() : QVariant(text));
            // A user name sets the service up with the port shown beside it.
            if (servicePort && !text.isEmpty())
                storeShownPort(servicePort);
            if (updateList)
                updateList();
        };
        connect(box->lineEdit(), &QLineEdit::editingFinished, this, commit);
        auto *watcher = new ChoiceWatcher(box);
        connect(box, &QComboBox::activated, this, [box, commit, watcher] {
            if (!watcher->take())
                return;
            box->lineEdit()->setModified(true);
            commit();
        });
    };
    bindBox(m_hostTypesComboBox, QStringLiteral("type"), [this] { updateHostTypes(); });
    bindBox(m_vendorNamesComboBox, QStringLiteral("vendor"), nullptr); // "HostVendorDidChange" reads the list
    bindBox(m_modelIDComboBox, QStringLiteral("modelID"), nullptr);
    bindBox(
        m_telnetUsernameComboBox, QStringLiteral("telnetUsername"), [this] { updateTelnetUsernames(); },
        m_telnetPortTextField);
    bindBox(
        m_sshUsernameComboBox, QStringLiteral("sshUsername"), [this] { updateSSHUsernames(); }, m_sshPortTextField);

    // ---- scan page ---------------------------------------------------------------------
    auto *scanScroll = new QScrollArea(m_pages);
    scanScroll->setWidgetResizable(true);
    scanScroll->setFrameShape(QFrame::NoFrame);
    scanScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *scanPage = new QWidget(scanScroll);
    auto *scanLayout = new QVBoxLayout(scanPage);
    scanLayout->setContentsMargins(0, 0, 0, 0);
    auto *scanForm = new QFormLayout;
    scanForm->setLabelAlignment(Qt::AlignRight);
    scanForm->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    scanForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    scanLayout->addLayout(scanForm);

    m_scanNameTextField = new QLineEdit(scanPage);
    m_scanNameTextField->setObjectName(QStringLiteral("scanNameTextField"));
    connect(m_scanNameTextField, &QLineEdit::editingFinished, this, [this] {
        Scan *scan = selectedScan();
        if (!scan || !m_scanNameTextField->isModified())
            return;
        m_scanNameTextField->setModified(false);
        scan->setName(m_scanNameTextField->text().trimmed());
    });
    scanForm->addRow(tr("Name:"), m_scanNameTextField);

    m_ipFromTextField = new QLineEdit(scanPage);
    m_ipFromTextField->setObjectName(QStringLiteral("ipFrom"));
    m_ipFromTextField->setPlaceholderText(QStringLiteral("192.168.1.1"));
    m_ipToTextField = new QLineEdit(scanPage);
    m_ipToTextField->setObjectName(QStringLiteral("ipTo"));
    m_ipToTextField->setPlaceholderText(QStringLiteral("192.168.1.254"));
    for (QLineEdit *field : { m_ipFromTextField, m_ipToTextField })
        connect(field, &QLineEdit::editingFinished, this, [this, field] { commitAddress(field); });
    scanForm->addRow(tr("From:"), m_ipFromTextField);
    scanForm->addRow(tr("To:"), m_ipToTextField);

    // One line: a network's name (often a MAC address) is never broken; elided, the whole
    // list is in the tool tip.
    m_networksTextField = new HXElidedLabel(scanPage);
    m_networksTextField->setObjectName(QStringLiteral("networksTextField"));
    m_editNetworksButton = new QPushButton(tr("Edit…"), scanPage);
    m_editNetworksButton->setObjectName(QStringLiteral("editNetworksButton"));
    m_editNetworksButton->setToolTip(tr("Choose the Networks from which this Scan may be scanned"));
    connect(m_editNetworksButton, &QPushButton::clicked, this, &HXSettingsViewController::editNetworks);
    scanForm->addRow(tr("Networks:"), row(scanPage, { m_networksTextField, m_editNetworksButton }));

    m_ipOrDomainTextField = checkedField(scanPage, "ipOrDomain", &publicAddressProblem);
    m_ipOrDomainTextField->setMaxLength(254);
    m_ipOrDomainTextField->setPlaceholderText(tr("IP address or domain name"));
    scanForm->addRow(tr("Public address:"), m_ipOrDomainTextField);
    addMessageRow(scanForm, m_ipOrDomainTextField);
    m_ipOrDomainTextField->setToolTip(
        tr("The address through which this Scan's network is reached from the Internet; hosts set to \"Send via "
           "Internet\" get Wake on LAN and SSH commands through it"));
    connect(m_ipOrDomainTextField, &QLineEdit::editingFinished, this, &HXSettingsViewController::commitIPOrDomain);

    m_hostIdentificationPopUp = new QComboBox(scanPage);
    m_hostIdentificationPopUp->setObjectName(QStringLiteral("hostIdentificationPopUp"));
    m_hostIdentificationPopUp->addItem(tr("MAC address, else IP address"));
    m_hostIdentificationPopUp->addItem(tr("IP address only"));
    connect(m_hostIdentificationPopUp, &QComboBox::activated, this, [this](int index) {
        if (Scan *scan = selectedScan(); scan && scan->hostIdentificationTypeRaw() != index)
            scan->setHostIdentificationTypeRaw(index);
    });
    scanForm->addRow(tr("Identify hosts by:"), m_hostIdentificationPopUp);

    m_monitoringIntervallSlider = new QSlider(Qt::Horizontal, scanPage);
    m_monitoringIntervallSlider->setObjectName(QStringLiteral("monitoringIntervallSlider"));
    m_monitoringIntervallTextField = new QLabel(scanPage);
    m_monitoringIntervallTextField->setObjectName(QStringLiteral("monitoringIntervallTextField"));
    m_monitoringIntervallTextField->setMinimumWidth(m_monitoringIntervallTextField->fontMetrics().horizontalAdvance(
        QStringLiteral("88 minutes")));
    connect(m_monitoringIntervallSlider, &QSlider::valueChanged, this, [this](int position) {
        if (m_refreshing)
            return;
        if (Scan *scan = selectedScan(); scan && scan->monitoringIntervallIndex() != position)
            scan->setMonitoringIntervallIndex(position);
    });
    scanForm->addRow(
        tr("Monitor every:"), row(scanPage, { m_monitoringIntervallSlider, m_monitoringIntervallTextField }));

    m_timeoutField = new QSpinBox(scanPage);
    m_timeoutField->setObjectName(QStringLiteral("timeoutField"));
    m_timeoutField->setRange(100, 30000);
    m_timeoutField->setSingleStep(100);
    m_timeoutField->setSuffix(tr(" ms"));
    m_timeoutField->setKeyboardTracking(false);
    connect(m_timeoutField, &QSpinBox::valueChanged, this, [this](int ms) {
        if (m_refreshing)
            return;
        if (Scan *scan = selectedScan(); scan && scan->timeout() != ms)
            scan->setTimeout(ms);
    });
    scanForm->addRow(tr("Ping time-out:"), m_timeoutField);

    auto *options = new QGroupBox(tr("Look for"), scanPage);
    auto *optionsLayout = new QVBoxLayout(options);
    // Short titles: the group fits the inspector's minimum width.
    const char *titles[ScanOptionCount]
        = { "Cached hosts (ARP, DNS)", "mDNS names", "DNS names", "NetBIOS names", "Open ports", "IPv6 addresses" };
    for (int i = 0; i < ScanOptionCount; ++i) {
        m_options[i] = new QCheckBox(tr(titles[i]), options);
        m_options[i]->setObjectName(Scan::optionKeys().at(i).first);
        if (i == 0)
            m_options[i]->setToolTip(tr("Include hosts from the ARP and DNS cache"));
        optionsLayout->addWidget(m_options[i]);
        connect(m_options[i], &QCheckBox::clicked, this, [this, i](bool on) {
            if (Scan *scan = selectedScan())
                scan->setValueForKey(Scan::optionKeys().at(i).first, on);
        });
    }
    scanLayout->addWidget(options);
    auto *resetScan = new QPushButton(tr("Reset to Defaults"), scanPage);
    resetScan->setObjectName(QStringLiteral("resetScanSettingsButton"));
    connect(resetScan, &QPushButton::clicked, this, &HXSettingsViewController::resetToDefaultScanSettings);
    scanLayout->addWidget(resetScan, 0, Qt::AlignRight);
    scanLayout->addStretch(1);
    scanScroll->setWidget(scanPage);
    m_pages->addWidget(scanScroll);
    m_scanControls = { m_scanNameTextField, m_ipFromTextField, m_ipToTextField, m_ipOrDomainTextField,
        m_hostIdentificationPopUp,
        m_monitoringIntervallSlider, m_timeoutField, options, resetScan };
}

// ---- life cycle ----------------------------------------------------------------------------

void HXSettingsViewController::viewDidLoad()
{
    HXViewController::viewDidLoad();
    m_monitoringIntervallSlider->setRange(0, int(sliderValues().size()) - 1);
    m_monitoringIntervallSlider->setTickPosition(QSlider::TicksBelow);
    m_monitoringIntervallSlider->setTickInterval(1);
    m_monitoringIntervallSlider->setPageStep(1);
    if (UserDefaults *d = defaults()) {
        connect(d, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kSelectedInfosSettingsTab)
                m_pages->setCurrentIndex(defaults()->integerForKey(key) == 0 ? 0 : 1);
        });
        m_pages->setCurrentIndex(d->integerForKey(kSelectedInfosSettingsTab) == 0 ? 0 : 1);
    }
    connect(NotificationHub::instance(), &NotificationHub::hostVendorDidChange, this,
        &HXSettingsViewController::updateVendorNames);
    connect(Keychain::notifier(), &KeychainNotifier::storedChanged, this, [this] { scheduleRefresh(); });
}

void HXSettingsViewController::viewWillAppear()
{
    HXViewController::viewWillAppear();
    if (!observersHaveBeenAdded) {
        observersHaveBeenAdded = true;
        if (HXArrayController *controller = hostsArrayController()) {
            m_observers << connect(controller, &HXArrayController::selectionChanged, this, [this] {
                clearHints();
                refresh();
            });
            m_observers << connect(controller, &HXArrayController::arrangedObjectsChanged, this,
                &HXSettingsViewController::scheduleRefresh);
        }
        if (HXTreeController *tree = scansTreeController())
            m_observers << connect(tree, &HXTreeController::selectionChanged, this, [this] {
                clearHints();
                refresh();
            });
    }
    refresh();
}

void HXSettingsViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    applyPendingFocus();
}

void HXSettingsViewController::viewDidDisappear()
{
    HXViewController::viewDidDisappear();
    if (observersHaveBeenAdded) {
        observersHaveBeenAdded = false;
        for (const QMetaObject::Connection &c : std::as_const(m_observers))
            disconnect(c);
        m_observers.clear();
        for (const QMetaObject::Connection &c : std::as_const(m_objectObservers))
            disconnect(c);
        m_objectObservers.clear();
    }
}

QList<Device *> HXSettingsViewController::hosts() const
{
    HXArrayController *controller = hostsArrayController();
    return controller ? inspector::hostsOf(controller->clickedOrSelectedObjects()) : QList<Device *>();
}

Scan *HXSettingsViewController::selectedScan() const
{
    HXTreeController *tree = scansTreeController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    return scan && !scan->isDeleted() ? scan : nullptr;
}

// ---- networks ------------------------------------------------------------------------------

HXNetworksEditViewController *HXSettingsViewController::networksEditViewController()
{
    if (!m_networksEdit) {
        m_networksEdit = new HXNetworksEditViewController;
        m_networksEdit->setManagedObjectContext(managedObjectContext());
        m_networksEdit->setScansTreeController(scansTreeController());
    }
    return m_networksEdit.data();
}

void HXSettingsViewController::editNetworks()
{
    if (Scan *scan = selectedScan(); scan && scan->isCustomScan())
        networksEditViewController()->presentAsSheet(this);
}

// ---- resets --------------------------------------------------------------------------------

void HXSettingsViewController::resetName()
{
    for (Device *host : hosts())
        host->setName(QString());
}

void HXSettingsViewController::resetHostImage()
{
    for (Device *host : hosts())
        host->setImageName(QString());
}

void HXSettingsViewController::resetVendor()
{
    for (Device *host : hosts())
        host->setVendor(QString());
}

void HXSettingsViewController::resetToDefaultScanSettings()
{
    if (Scan *scan = selectedScan())
        scan->resetScanSettingsToDefaults();
}

QList<HelpTextEntry> HXSettingsViewController::hostSettingsHelpTexts() const
{
    HelpTextEntry entry;
    entry.insert(QStringLiteral("header"), tr("Monitoring"));
    entry.insert(QStringLiteral("paragraph"),
        tr("If a Scan is being monitored, you can still exclude a Host from Monitoring by unchecking \"Monitor this "
           "Host\"."));
    return { entry };
}
