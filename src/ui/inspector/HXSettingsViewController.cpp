#include "HXSettingsViewController.h"

#include "InspectorSupport.h"
#include "model/EditsUnderWay.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "platform/AddressSyntax.h"
#include "platform/HXLog.h"
#include "platform/Keychain.h"
#include "platform/NotificationHub.h"
#include "platform/UserDefaults.h"
#include "refdata/HXExternalDataResourceController.h"
#include "refdata/HXHostImageType.h"
#include "ui/hostimages/HXHostImageChooserViewController.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/models/StoreHelpers.h"
#include "ui/networks/HXNetworksEditViewController.h"
#include "ui/widgets/HXSegmentedButton.h"
#include "ui/widgets/HostImagePopUp.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kSelectedInfosSettingsTab = QStringLiteral("SelectedInfosSettingsTab");
const QString kDevice = QStringLiteral("Device");

QString tr(const char *text)
{
    return QApplication::translate("Settings", text);
}

QString multipleValues()
{
    return tr("Multiple Values");
}

// A box whose items are filled at its first use: its list opened (by mouse or keyboard) or
// the focus entering it or its line edit, to type (the completer offers the items). A pop-up
// (not editable) too narrow for its item's title elides it and shows it whole as a tool tip.
class FilledOnUseComboBox : public QComboBox
{
public:
    FilledOnUseComboBox(QWidget *parent, std::function<void()> fill)
        : QComboBox(parent)
        , m_fill(std::move(fill))
    {
        connect(this, &QComboBox::currentTextChanged, this, [this] { update(); });
    }
    void showPopup() override
    {
        fillOnce();
        QComboBox::showPopup();
    }
    void fillOnce()
    {
        if (auto fill = std::exchange(m_fill, nullptr))
            fill();
    }

    // Also at the focus entering the line edit an editable box gets later.
    void watchLineEdit()
    {
        if (lineEdit())
            lineEdit()->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (isEditable()) {
            QComboBox::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        QRect room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        if (!option.currentIcon.isNull())
            room.setWidth(room.width() - option.iconSize.width() - 4);
        const QString whole = option.currentText;
        option.currentText = fontMetrics().elidedText(whole, Qt::ElideRight, room.width() - 2);
        const QString tip = option.currentText == whole ? QString() : whole;
        if (toolTip() != tip)
            setToolTip(tip);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        fillOnce();
        QComboBox::focusInEvent(event);
    }
    void wheelEvent(QWheelEvent *event) override
    {
        fillOnce();
        QComboBox::wheelEvent(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            fillOnce();
        return QComboBox::eventFilter(watched, event);
    }

private:
    std::function<void()> m_fill;
};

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
    auto *box = new FilledOnUseComboBox(parent, std::move(fill));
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

// The common text of the hosts for the key: the value, or none when they differ.
std::optional<QString> commonText(const QList<Device *> &hosts, const std::function<QString(Device *)> &read)
{
    if (hosts.isEmpty())
        return QString();
    const QString first = read(hosts.first());
    for (int i = 1; i < hosts.size(); ++i)
        if (read(hosts.at(i)) != first)
            return std::nullopt;
    return first;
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

void showText(QLineEdit *edit, const std::optional<QString> &text)
{
    if (edit->hasFocus() && edit->isModified())
        return;
    edit->setText(text.value_or(QString()));
    // A text wider than a narrow field shows its beginning, not its end.
    if (!edit->hasFocus())
        edit->setCursorPosition(0);
    edit->setPlaceholderText(text ? QString() : multipleValues());
    edit->setModified(false);
}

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

// Text of a host's own port; empty without one.
QString portText(const QVariant &stored)
{
    return stored.isNull() ? QString() : QString::number(stored.toInt());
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
    auto *vendorBox = new FilledOnUseComboBox(hostPage, [this] { prepareVendorNames(); });
    m_vendorNamesComboBox = editableBox(hostPage, "vendorNamesComboBox", vendorBox);
    vendorBox->watchLineEdit();
    auto *resetVendorButton = resetButton(hostPage, tr("Use the vendor of the MAC address"), "resetVendorButton");
    connect(resetVendorButton, &QToolButton::clicked, this, &HXSettingsViewController::resetVendor);
    form->addRow(tr("Vendor:"), row(hostPage, { m_vendorNamesComboBox, resetVendorButton }));

    m_imagesPopUpButton = new FilledOnUseComboBox(hostPage, [this] {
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

// ---- lists ---------------------------------------------------------------------------------

std::optional<QStringList> HXSettingsViewController::telnetUsernames() const
{
    return fetchNonNilValues(QStringLiteral("telnetUsername"), managedObjectContext(), kDevice);
}

std::optional<QStringList> HXSettingsViewController::sshUsernames() const
{
    return fetchNonNilValues(QStringLiteral("sshUsername"), managedObjectContext(), kDevice);
}

std::optional<QStringList> HXSettingsViewController::hostTypes() const
{
    return fetchNonNilValues(QStringLiteral("type"), managedObjectContext(), kDevice);
}

std::optional<QStringList> HXSettingsViewController::vendorNames() const
{
    if (!m_vendorNamesPrepared)
        return std::nullopt;
    QStringList names = *m_vendorNamesPrepared;
    if (const std::optional<QStringList> stored
        = fetchNonNilValues(QStringLiteral("vendor"), managedObjectContext(), kDevice))
        names += *stored;
    return names;
}

std::optional<QStringList> HXSettingsViewController::modelIDs() const
{
    if (m_modelIDsMade)
        return m_modelIDs;
    const auto &table = HXExternalDataResourceController::sharedInstance()->modelIDURLsDictionary();
    if (!table)
        return std::nullopt;
    QStringList keys = table->keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

void HXSettingsViewController::fillBox(QComboBox *box, const std::optional<QStringList> &items)
{
    QStringList list = items.value_or(QStringList());
    list.removeAll(QString());
    list.removeDuplicates();
    std::sort(list.begin(), list.end(),
        [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
    const QString text = box->currentText();
    const bool modified = box->lineEdit()->isModified();
    const bool was = m_refreshing;
    m_refreshing = true;
    box->clear();
    box->addItems(list);
    box->setCurrentIndex(-1);
    box->setEditText(text);
    box->lineEdit()->setModified(modified);
    m_refreshing = was;
}

void HXSettingsViewController::updateTelnetUsernames()
{
    fillBox(m_telnetUsernameComboBox, telnetUsernames());
}

void HXSettingsViewController::updateSSHUsernames()
{
    fillBox(m_sshUsernameComboBox, sshUsernames());
}

void HXSettingsViewController::updateHostTypes()
{
    fillBox(m_hostTypesComboBox, hostTypes());
}

void HXSettingsViewController::updateVendorNames()
{
    if (!m_vendorNamesPrepared)
        return; // not used yet
    fillBox(m_vendorNamesComboBox, vendorNames());
    Q_EMIT vendorNamesChanged();
}

void HXSettingsViewController::prepareVendorNames()
{
    // The vendor table is filled once at load and not changed afterwards; sorting its
    // tens of thousands of names happens off the main thread.
    const auto &table = HXExternalDataResourceController::sharedInstance()->MACVendorDictionary();
    if (!table) {
        m_vendorNamesPrepared = QStringList();
        updateVendorNames();
        return;
    }
    const MACVendorTable copy = *table;
    QPointer<HXSettingsViewController> self(this);
    QThreadPool::globalInstance()->start([copy, self] {
        QStringList names = copy.values();
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, names] {
            if (!self)
                return;
            self->m_vendorNamesPrepared = names;
            self->updateVendorNames();
        });
    });
}

void HXSettingsViewController::fillModelIDs()
{
    const std::optional<QStringList> ids = modelIDs();
    fillBox(m_modelIDComboBox, ids);
    const auto &table = HXExternalDataResourceController::sharedInstance()->modelIDURLsDictionary();
    if (!table)
        return;
    for (int i = 0; i < m_modelIDComboBox->count(); ++i) {
        const auto it = table->constFind(m_modelIDComboBox->itemText(i));
        if (it == table->constEnd())
            continue;
        QString tip = it->value(QStringLiteral("model"));
        for (const char *key : { "architecture", "processor", "description" })
            if (const QString value = it->value(QString::fromLatin1(key)); !value.isEmpty())
                tip += QLatin1Char('\n') + value;
        m_modelIDComboBox->setItemData(i, tip.trimmed(), Qt::ToolTipRole);
    }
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

void HXSettingsViewController::followObjects()
{
    for (const QMetaObject::Connection &c : std::as_const(m_objectObservers))
        disconnect(c);
    m_objectObservers.clear();
    QList<ManagedObject *> objects;
    for (Device *host : hosts())
        objects << host;
    if (Scan *scan = selectedScan())
        objects << scan;
    for (ManagedObject *object : std::as_const(objects))
        m_objectObservers << connect(object, &ManagedObject::valueChanged, this, [this](const QString &key) {
            Q_UNUSED(key);
            scheduleRefresh();
        });
}

void HXSettingsViewController::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        refreshHosts();
        refreshScan();
    });
}

void HXSettingsViewController::refresh()
{
    followObjects();
    refreshHosts();
    refreshScan();
}

void HXSettingsViewController::refreshHosts()
{
    const QList<Device *> list = hosts();
    const bool any = !list.isEmpty();
    m_refreshing = true;
    const auto showBox = [&](QComboBox *box, const std::function<QString(Device *)> &read) {
        if (box->lineEdit()->hasFocus() && box->lineEdit()->isModified())
            return;
        const std::optional<QString> text = commonText(list, read);
        box->setCurrentIndex(-1);
        box->setEditText(text.value_or(QString()));
        box->lineEdit()->setPlaceholderText(text ? QString() : multipleValues());
        box->lineEdit()->setModified(false);
        box->setEnabled(any);
    };
    showText(m_hostNameTextField, commonText(list, [](Device *h) { return h->name(); }));
    m_hostNameTextField->setEnabled(any);
    showBox(m_hostTypesComboBox, [](Device *h) { return h->type(); });
    showBox(m_vendorNamesComboBox, [](Device *h) { return h->vendor(); });
    showBox(m_modelIDComboBox, [](Device *h) { return h->modelID(); });
    showBox(m_telnetUsernameComboBox, [](Device *h) { return h->value(QStringLiteral("telnetUsername")).toString(); });
    showBox(m_sshUsernameComboBox, [](Device *h) { return h->sshUsername(); });

    // Whether a password is stored shows as dots of a fixed length, never the secret.
    if (!(m_sshPasswordTextField->hasFocus() && m_sshPasswordTextField->isModified())) {
        // Known without reading the secret; an answer still to come refreshes the pane.
        Keychain::Stored stored = any ? Keychain::Stored::Yes : Keychain::Stored::No;
        QString reason;
        for (Device *h : list) {
            const QString key = h->sshPasswordKeychainKey();
            QString why;
            const Keychain::Stored one = key.isNull() ? Keychain::Stored::No : Keychain::stored(key, &why);
            if (one != Keychain::Stored::Yes && stored != Keychain::Stored::No) {
                stored = one;
                reason = why;
            }
        }
        m_sshPasswordTextField->clear();
        m_sshPasswordTextField->setPlaceholderText(stored == Keychain::Stored::Yes ? tr("Stored in the keyring")
                : stored == Keychain::Stored::No                                   ? tr("No password")
                : stored == Keychain::Stored::Unavailable                          ? tr("Keyring unavailable")
                                                                                   : tr("Checking the keyring…"));
        m_sshPasswordTextField->setModified(false);
        // Why the keyring could not tell, under the field (a hint of what is missing stays).
        if (!m_hints.contains(m_sshPasswordTextField))
            showMessage(m_sshPasswordTextField,
                stored == Keychain::Stored::Unavailable
                    ? tr("Whether a password is kept is not known: %1").arg(reason)
                    : QString(),
                true);
    }
    m_sshPasswordTextField->setEnabled(any);

    // A host's own port, or its default as a placeholder: never a value the host does not have.
    for (auto it = m_portKeys.cbegin(); it != m_portKeys.cend(); ++it) {
        auto *field = static_cast<QLineEdit *>(it.key());
        field->setEnabled(any);
        if (field->hasFocus() && field->isModified())
            continue;
        const QString key = it.value();
        const std::optional<QString> port = commonText(list, [&](Device *h) { return portText(h->value(key)); });
        showText(field, port);
        if (port && port->isEmpty() && any)
            field->setPlaceholderText(QString::number(m_portDefaults.value(field)));
        validate(field);
    }
    int withWakeOnLAN = 0;
    for (Device *host : list)
        withWakeOnLAN += host->value(QStringLiteral("wolPort")).isNull() ? 0 : 1;
    m_wakeOnLANCheckBox->setTristate(withWakeOnLAN > 0 && withWakeOnLAN < list.size());
    m_wakeOnLANCheckBox->setCheckState(withWakeOnLAN == 0 ? Qt::Unchecked
            : withWakeOnLAN == list.size()                ? Qt::Checked
                                                          : Qt::PartiallyChecked);
    m_wakeOnLANCheckBox->setEnabled(any);

    // Sending via the Internet needs the public address of each host's scan.
    QStringList addresses;
    int viaInternet = 0;
    for (Device *host : list) {
        Scan *scan = host->scan();
        if (scan && !scan->ipOrDomain().toString().isEmpty())
            addresses << scan->ipOrDomain().toString();
        viaInternet += host->sendViaIPOrDomain().toBool() ? 1 : 0;
    }
    const bool reachable = any && addresses.size() == list.size();
    addresses.removeDuplicates();
    m_sendViaIPOrDomainCheckBox->setEnabled(reachable);
    m_sendViaIPOrDomainCheckBox->setTristate(viaInternet > 0 && viaInternet < list.size());
    m_sendViaIPOrDomainCheckBox->setCheckState(viaInternet == 0 ? Qt::Unchecked
            : viaInternet == list.size()                     ? Qt::Checked
                                                             : Qt::PartiallyChecked);
    m_sendViaIPOrDomainCheckBox->setToolTip(reachable
            ? tr("Send Wake on LAN and SSH commands to %1 instead of the Host's address")
                  .arg(addresses.join(QStringLiteral(", ")))
            : tr("Enter a public address or domain in the Scan Settings to send commands via the Internet"));

    int monitored = 0;
    for (Device *host : list)
        monitored += host->willBeMonitored().toBool() ? 1 : 0;
    m_monitorCheckBox->setTristate(monitored > 0 && monitored < list.size());
    m_monitorCheckBox->setCheckState(monitored == 0 ? Qt::Unchecked
            : monitored == list.size()             ? Qt::Checked
                                                   : Qt::PartiallyChecked);
    m_monitorCheckBox->setEnabled(any);
    m_imagesPopUpButton->setEnabled(any);
    updateHostImagePopUpSelection();
    m_refreshing = false;
}

void HXSettingsViewController::refreshScan()
{
    Scan *scan = selectedScan();
    m_refreshing = true;
    for (QWidget *control : std::as_const(m_scanControls))
        control->setEnabled(scan && scan->canContainHosts());
    m_scanNameTextField->setEnabled(scan && !scan->isGeneralScan());
    if (scan) {
        showText(m_scanNameTextField, scan->name().value_or(QString()));
        // The address range belongs to custom scans.
        const bool range = scan->isCustomScan();
        m_ipFromTextField->setEnabled(range);
        m_ipToTextField->setEnabled(range);
        showText(m_ipFromTextField, scan->IPFrom().toString());
        showText(m_ipToTextField, scan->IPTo().toString());
        showNetworks(scan);
        // Hosts are reached through the address of the scan they were found by.
        m_ipOrDomainTextField->setEnabled(scan->isNetworkOrCustomScan());
        showText(m_ipOrDomainTextField, scan->ipOrDomain().toString());
        validate(m_ipOrDomainTextField);
        m_hostIdentificationPopUp->setCurrentIndex(scan->hostIdentificationTypeRaw());
        m_monitoringIntervallSlider->setValue(scan->monitoringIntervallIndex());
        m_monitoringIntervallTextField->setText(scan->monitoringIntervallString());
        m_timeoutField->setValue(scan->timeout());
        for (int i = 0; i < ScanOptionCount; ++i)
            m_options[i]->setChecked(scan->option(Scan::optionKeys().at(i).first));
    } else {
        showText(m_scanNameTextField, QString());
        showText(m_ipFromTextField, QString());
        showText(m_ipToTextField, QString());
        showText(m_ipOrDomainTextField, QString());
        validate(m_ipOrDomainTextField);
        showNetworks(nullptr);
        m_monitoringIntervallTextField->clear();
    }
    m_refreshing = false;
}

void HXSettingsViewController::writeHosts(const QString &key, const QVariant &value)
{
    clearHints();
    for (Device *host : hosts())
        if (key == QLatin1String("sshPassword") || host->value(key) != value) // never reads the secret
            host->setValueForKey(key, value);
}

// ---- networks ------------------------------------------------------------------------------

void HXSettingsViewController::showNetworks(Scan *scan)
{
    // Custom scans are bound by the user; a network scan shows its network read-only.
    const bool shown = scan && scan->isNetworkOrCustomScan();
    QStringList names;
    if (shown)
        for (Network *network : scan->networks())
            if (!network->isDeleted())
                names << network->name();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::localeAwareCompare(a, b) < 0;
    });
    m_networksTextField->setText(!shown ? QString() : names.isEmpty() ? tr("None") : names.join(QStringLiteral(", ")));
    m_networksTextField->setForegroundRole(names.isEmpty() ? QPalette::PlaceholderText : QPalette::WindowText);
    m_editNetworksButton->setEnabled(scan && scan->isCustomScan());
}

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

// ---- address range -------------------------------------------------------------------------

bool HXSettingsViewController::isValidObject(QLineEdit *control, const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString v = value.toString();
    const bool valid = v.isEmpty() || inspector::isIPv4Address(v);
    if (control == m_ipFromTextField) {
        const QString to = m_ipToTextField->text();
        return to.isEmpty() ? valid : inspector::numericCompare(v, to) < 0 && valid;
    }
    if (control == m_ipToTextField) {
        const QString from = m_ipFromTextField->text();
        return from.isEmpty() ? valid : inspector::numericCompare(from, v) < 0 && valid;
    }
    return false;
}

void HXSettingsViewController::commitAddress(QLineEdit *field)
{
    Scan *scan = selectedScan();
    if (!scan || !field->isModified())
        return;
    field->setModified(false);
    const QString text = field->text().trimmed();
    const QVariant stored = field == m_ipFromTextField ? scan->IPFrom() : scan->IPTo();
    if (!isValidObject(field, text)) {
        // A refused address is not taken over; the field shows the scan's value again.
        field->setText(stored.toString());
        return;
    }
    const QVariant value = text.isEmpty() ? QVariant() : QVariant(text);
    if (stored.toString() == text && stored.isNull() == value.isNull())
        return;
    if (field == m_ipFromTextField)
        scan->setIPFrom(value);
    else
        scan->setIPTo(value);
}

// ---- remote access -------------------------------------------------------------------------

QLineEdit *HXSettingsViewController::checkedField(
    QWidget *page, const char *name, std::function<QString(const QString &)> problem)
{
    auto *field = new QLineEdit(page);
    field->setObjectName(QString::fromLatin1(name));
    m_problems.insert(field, std::move(problem));
    connect(field, &QLineEdit::textEdited, this, [this, field] { validate(field); });
    return field;
}

void HXSettingsViewController::addMessageRow(QFormLayout *form, QWidget *owner)
{
    auto *message = new QLabel(owner->parentWidget());
    message->setObjectName(owner->objectName() + QStringLiteral("Message"));
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    m_messages.insert(owner, message);
    form->addRow(message);
    form->setRowVisible(message, false);
    m_messageForms.insert(owner, form);
}

void HXSettingsViewController::showMessage(QWidget *owner, const QString &text, bool problem)
{
    QLabel *message = m_messages.value(owner);
    if (!message)
        return;
    message->setText(text);
    QPalette palette = this->palette();
    if (problem) {
        const bool dark = palette.color(QPalette::Window).lightness() < 128;
        palette.setColor(QPalette::WindowText, dark ? QColor(0xff, 0x7b, 0x72) : QColor(0xc0, 0x1c, 0x28));
    }
    message->setPalette(palette);
    if (QFormLayout *form = m_messageForms.value(owner))
        form->setRowVisible(message, !text.isEmpty());
}

bool HXSettingsViewController::validate(QLineEdit *field)
{
    const auto check = m_problems.value(field);
    const QString problem = check && field->isEnabled() ? check(field->text().trimmed()) : QString();
    // A hint of what is missing stays until the field is typed into or the user sets it up.
    if (!problem.isEmpty() || !m_hints.contains(field))
        showMessage(field, problem, true);
    if (!problem.isEmpty())
        m_hints.remove(field);
    return problem.isEmpty();
}

void HXSettingsViewController::clearHints()
{
    const QList<QWidget *> owners = std::exchange(m_hints, {}).values();
    for (QWidget *owner : owners)
        showMessage(owner, QString(), false);
}

void HXSettingsViewController::storeShownPort(QLineEdit *field)
{
    const QString key = m_portKeys.value(field);
    const std::optional<int> typed = inspector::portNumber(field->text().trimmed());
    const int port = typed.value_or(m_portDefaults.value(field));
    for (Device *host : hosts())
        if (host->value(key).isNull())
            host->setValueForKey(key, port);
    storeSendViaChoice(key);
    clearHints();
}

void HXSettingsViewController::storeSendViaChoice(const QString &portKey)
{
    // The unticked "Send via Internet" of a host that has never had it set is confirmed with
    // the remote commands' ports.
    if (portKey == QLatin1String("telnetPort"))
        return;
    for (Device *host : hosts())
        if (host->primitiveValue(QStringLiteral("sendViaIPOrDomain")).isNull())
            host->setSendViaIPOrDomain(m_sendViaIPOrDomainCheckBox->isChecked());
}

void HXSettingsViewController::commitPort(QLineEdit *field, bool confirm)
{
    const QList<Device *> list = hosts();
    const QString text = field->text().trimmed();
    if (m_refreshing || list.isEmpty() || !validate(field))
        return;
    if (!field->isModified()) {
        // Return on a field that shows the default as its placeholder stores that default;
        // hosts with different ports show none, and their field left alone changes nothing.
        if (confirm && text.isEmpty() && field->placeholderText() != multipleValues())
            storeShownPort(field);
        return;
    }
    field->setModified(false);
    const QString key = m_portKeys.value(field);
    writeHosts(key, text.isEmpty() ? QVariant() : QVariant(*inspector::portNumber(text)));
    if (!text.isEmpty())
        storeSendViaChoice(key);
}

bool HXSettingsViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && m_portKeys.contains(watched))
        commitPort(static_cast<QLineEdit *>(watched), false);
    return HXViewController::eventFilter(watched, event);
}

void HXSettingsViewController::commitIPOrDomain()
{
    Scan *scan = selectedScan();
    if (!scan || !m_ipOrDomainTextField->isModified() || !validate(m_ipOrDomainTextField))
        return;
    m_ipOrDomainTextField->setModified(false);
    const QString text = m_ipOrDomainTextField->text().trimmed();
    const QVariant value = text.isEmpty() ? QVariant() : QVariant(text);
    if (scan->ipOrDomain().toString() != text || scan->ipOrDomain().isNull() != value.isNull())
        scan->setIpOrDomain(value);
}

QWidget *HXSettingsViewController::fieldWidget(HostSettingField field) const
{
    switch (field) {
    case HostSettingField::SSHUsername:
        return m_sshUsernameComboBox;
    case HostSettingField::SSHPassword:
        return m_sshPasswordTextField;
    case HostSettingField::SSHPort:
        return m_sshPortTextField;
    case HostSettingField::TelnetUsername:
        return m_telnetUsernameComboBox;
    case HostSettingField::TelnetPort:
        return m_telnetPortTextField;
    case HostSettingField::WakeOnLANPort:
        return m_wolPortTextField;
    case HostSettingField::MACAddress:
        return m_wakeOnLANCheckBox;
    case HostSettingField::SendViaIPOrDomain:
        return m_sendViaIPOrDomainCheckBox;
    case HostSettingField::ScanIPOrDomain:
        return m_ipOrDomainTextField;
    case HostSettingField::None:
        break;
    }
    return nullptr;
}

void HXSettingsViewController::focusField(HostSettingField field)
{
    if (UserDefaults *d = defaults())
        d->setInteger(field == HostSettingField::ScanIPOrDomain ? 1 : 0, kSelectedInfosSettingsTab);
    m_pendingFocus = fieldWidget(field);
    clearHints();
    // What is missing, said under its row.
    QWidget *owner = nullptr;
    QString hint;
    switch (field) {
    case HostSettingField::SSHUsername:
        owner = m_sshPortTextField;
        hint = tr("Enter the SSH user name.");
        break;
    case HostSettingField::SSHPort:
        owner = m_sshPortTextField;
        hint = tr("Enter the SSH port.");
        break;
    case HostSettingField::SSHPassword:
        owner = m_sshPasswordTextField;
        hint = tr("Enter the SSH password.");
        break;
    case HostSettingField::TelnetUsername:
        owner = m_telnetPortTextField;
        hint = tr("Enter the Telnet user name.");
        break;
    case HostSettingField::TelnetPort:
        owner = m_telnetPortTextField;
        hint = tr("Enter the Telnet port.");
        break;
    case HostSettingField::WakeOnLANPort:
        owner = m_wolPortTextField;
        hint = tr("Turn Wake on LAN on, or press Return to use the port shown.");
        break;
    case HostSettingField::MACAddress:
        owner = m_wolPortTextField;
        hint = tr("No MAC address is known for this Host; a scan of its network finds it.");
        break;
    case HostSettingField::SendViaIPOrDomain:
        owner = m_sendViaIPOrDomainCheckBox;
        hint = tr("Choose whether commands go to the Scan's public address.");
        break;
    case HostSettingField::ScanIPOrDomain:
        owner = m_ipOrDomainTextField;
        hint = tr("Enter the public address or domain of this Scan.");
        break;
    case HostSettingField::None:
        break;
    }
    if (owner) {
        m_hints.insert(owner);
        showMessage(owner, hint, false);
    }
    applyPendingFocus();
}

void HXSettingsViewController::applyPendingFocus()
{
    QWidget *target = m_pendingFocus.data();
    if (!target || !isVisible())
        return;
    m_pendingFocus.clear();
    for (QWidget *w = target->parentWidget(); w; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            scroll->ensureWidgetVisible(target);
            break;
        }
    target->setFocus(Qt::OtherFocusReason);
    if (auto *edit = qobject_cast<QLineEdit *>(target))
        edit->selectAll();
}

void HXSettingsViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    applyPendingFocus();
}

// ---- host images ---------------------------------------------------------------------------

HXHostImageList HXSettingsViewController::hostImageArray()
{
    if (!m_hostImageArray)
        m_hostImageArray = HostImagePopUp::catalogueImages();
    return *m_hostImageArray;
}

void HXSettingsViewController::rebuildHostImagePopUp()
{
    const bool was = m_refreshing;
    m_refreshing = true;
    HostImagePopUp::fill(m_imagesPopUpButton, hostImageArray());
    m_refreshing = was;
}

void HXSettingsViewController::updateHostImagePopUpSelection()
{
    const QList<Device *> list = hosts();
    if (list.isEmpty()) {
        m_imagesPopUpButton->setCurrentIndex(-1);
        return;
    }
    // A host's image is shown by its item.
    static_cast<FilledOnUseComboBox *>(m_imagesPopUpButton)->fillOnce();
    QStringList names;
    for (Device *host : list) {
        const QString name = host->imageName();
        if (name.isEmpty()) {
            m_imagesPopUpButton->setCurrentIndex(-1);
            return;
        }
        names << name;
    }
    names.removeDuplicates();
    const int index = names.size() == 1 ? m_imagesPopUpButton->findData(names.first()) : -1;
    const bool was = m_refreshing;
    m_refreshing = true;
    m_imagesPopUpButton->setCurrentIndex(index);
    m_refreshing = was;
}

void HXSettingsViewController::selectHostImage()
{
    const QString fileName = m_imagesPopUpButton->currentData().toString();
    if (fileName.isEmpty())
        return;
    writeHosts(QStringLiteral("imageName"), fileName);
}

void HXSettingsViewController::showHostImageChooser()
{
    HXHostImageChooserViewController::HostSource source;
    QPointer<HXArrayController> controller = hostsArrayController();
    source.clickedOrSelectedObjects = [controller] {
        return controller ? controller->clickedOrSelectedObjects() : QList<ManagedObject *>();
    };
    source.selectedObject = [controller] { return controller ? controller->selectedObject() : nullptr; };
    auto *chooser = new HXHostImageChooserViewController(source, window());
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &HXHostImageChooserViewController::customHostImagesChanged, this, [this] {
        clearHostImageArray();
        rebuildHostImagePopUp();
        updateHostImagePopUpSelection();
    });
    connect(chooser, &QDialog::finished, this, [this] { updateHostImagePopUpSelection(); });
    chooser->open();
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
