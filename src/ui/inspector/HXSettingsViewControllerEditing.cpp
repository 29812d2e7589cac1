// HXSettingsViewController: what the user's edits write, the checks of the typed fields, their
// messages and the focus a command asks for.

#include "HXSettingsViewController.h"

#include "HXSettingsViewControllerPrivate.h"
#include "InspectorSupport.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "platform/UserDefaults.h"
#include "ui/hostimages/HXHostImageChooserViewController.h"
#include "ui/models/HXArrayController.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

void HXSettingsViewController::writeHosts(const QString &key, const QVariant &value)
{
    clearHints();
    for (Device *host : hosts())
        if (key == QLatin1String("sshPassword") || host->value(key) != value) // never reads the secret
            host->setValueForKey(key, value);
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

// ---- focus ---------------------------------------------------------------------------------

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
