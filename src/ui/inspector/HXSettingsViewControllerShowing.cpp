// HXSettingsViewController: what the pane shows of the selected hosts and scan, and the lists
// its boxes offer.

#include "HXSettingsViewController.h"

#include "HXSettingsViewControllerPrivate.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "platform/Keychain.h"
#include "refdata/HXExternalDataResourceController.h"
#include "ui/models/StoreHelpers.h"
#include "ui/widgets/HostImagePopUp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

namespace {

const QString kDevice = QStringLiteral("Device");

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

// Text of a host's own port; empty without one.
QString portText(const QVariant &stored)
{
    return stored.isNull() ? QString() : QString::number(stored.toInt());
}

} // namespace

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
    static_cast<settingspane::FilledOnUseComboBox *>(m_imagesPopUpButton)->fillOnce();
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
