// Device: identity and naming: address, MAC, service names, type, vendor, model and image.

#include "CustomVendor.h"
#include "DNS.h"
#include "Device.h"
#include "DevicePrivate.h"
#include "KeyPathFilter.h"
#include "MacAddressFormat.h"
#include "model/HXImportController.h"
#include "model/Localization.h"
#include "model/RulesEngine.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "platform/HXLog.h"
#include "platform/NotificationHub.h"
#include "platform/UserDefaults.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QRegularExpression>

namespace {

// Attributes read for every host of a list, by index.
const ManagedObject::AttributeKey kIpAt(kIp);
const ManagedObject::AttributeKey kMacAt(kMac);
const ManagedObject::AttributeKey kNameAt(kName);
const ManagedObject::AttributeKey kTypeAt(kType);
const ManagedObject::AttributeKey kModelIDAt(kModelID);
const ManagedObject::AttributeKey kBonjourNameAt(kBonjourName);
const ManagedObject::AttributeKey kNetbiosNameAt(kNetbiosName);
const ManagedObject::AttributeKey kNetBiosDomainAt(kNetBiosDomain);
const ManagedObject::AttributeKey kCommentAt(kComment);
const ManagedObject::AttributeKey kFirstActivityAt(kFirstActivity);

// The icon of a host image key (a catalogue name or a file name without extension).
QIcon hostImageForKey(const QString &key)
{
    return HXExternalDataResourceController::sharedInstance()->cachedHostImage(key);
}

} // namespace

// --- Identity ------------------------------------------------------------------------------

void Device::writeLoggedText(const QString &key, const QString &value, const char *newText, const char *removedText)
{
    const QVariant stored = primitiveValue(key);
    const auto cacheWork = [&] {
        if (!m_caches)
            return;
        if (key == kBonjourName && !value.isNull())
            m_caches->_mDNSShortName.reset();
        if (key == kModelID)
            m_caches->_modelIDInfos.reset(); // also on removal: no stale model information
    };
    const QStringList keys
        = key == kModelID ? QStringList { kModelID, QStringLiteral("modelIDInfos") } : QStringList { key };
    if (!value.isNull()) {
        if (!stored.isNull() && stored.toString() == value)
            return;
        announce(keys, [&] {
            setPrimitiveValue(key, value);
            cacheWork();
        });
        addLogEntry(QString::fromUtf8(newText), value);
    } else {
        if (stored.isNull())
            return;
        const QString old = stored.toString();
        announce(keys, [&] {
            setPrimitiveValue(key, QVariant());
            cacheWork();
        });
        addLogEntry(QString::fromUtf8(removedText), old);
    }
    // Whether the scan's range holds the host depends on its address.
    if (key == kIp)
        invalidateStatus();
    if (key == kModelID)
        resetAutomaticImage();
    else if (key != kNetBiosDomain)
        resetAutomaticName();
}

QString Device::ip() const
{
    return text(kIpAt);
}

void Device::setIp(const QString &ip)
{
    writeLoggedText(
        kIp, ip, QT_TRANSLATE_NOOP("Halvexo", "New IP address:"), QT_TRANSLATE_NOOP("Halvexo", "Removed IP address:"));
}

QString Device::mac() const
{
    return text(kMacAt);
}

QString Device::canonicalMAC(const QString &text)
{
    static const QRegularExpression separated(
        QStringLiteral("^([0-9A-Fa-f]{1,2})([:-])([0-9A-Fa-f]{1,2})\\2([0-9A-Fa-f]{1,2})\\2([0-9A-Fa-f]{1,2})\\2"
                       "([0-9A-Fa-f]{1,2})\\2([0-9A-Fa-f]{1,2})$"));
    static const QRegularExpression dotted(QStringLiteral("^([0-9A-Fa-f]{4})\\.([0-9A-Fa-f]{4})\\.([0-9A-Fa-f]{4})$"));
    QStringList octets;
    if (const auto m = separated.match(text); m.hasMatch()) {
        for (int i : { 1, 3, 4, 5, 6, 7 })
            octets << m.captured(i).rightJustified(2, QLatin1Char('0'));
    } else if (const auto d = dotted.match(text); d.hasMatch()) {
        for (int i = 1; i <= 3; ++i)
            octets << d.captured(i).left(2) << d.captured(i).mid(2);
    } else {
        return {};
    }
    return octets.join(QLatin1Char(':')).toUpper();
}

void Device::setMac(const QString &mac)
{
    if (!primitiveValue(kMac).isNull() || mac.isNull())
        return;
    const QString canonical = canonicalMAC(mac);
    if (canonical.isNull()) {
        hxLog(QStringLiteral("WARNING: #mQx7rT2 - Not a MAC address: ") + mac);
        return;
    }
    announce({ kMac }, [&] { setPrimitiveValue(kMac, canonical); });
    addLogEntry(QStringLiteral("New MAC address:"), mac);
}

QString Device::bonjourName() const
{
    const QString stored = text(kBonjourNameAt);
    if (stored.isNull())
        return {};
    if (!m_defaults->boolForKey(kShowShortMDNSName))
        return stored;
    if (!caches()._mDNSShortName) {
        QString shortName = stored;
        shortName.remove(QStringLiteral(".local"), Qt::CaseSensitive);
        shortName.replace(QLatin1Char('-'), QLatin1Char(' '));
        const_cast<Device *>(this)->announce({ QStringLiteral("mDNSShortName") }, [&] { caches()._mDNSShortName = shortName; });
    }
    return *caches()._mDNSShortName;
}

void Device::setMDNSShortName(const QString &name)
{
    announce({ QStringLiteral("mDNSShortName") }, [&] { caches()._mDNSShortName = name; });
}

void Device::setBonjourName(const QString &name)
{
    writeLoggedText(kBonjourName, name, QT_TRANSLATE_NOOP("Halvexo", "New mDNS name:"),
        QT_TRANSLATE_NOOP("Halvexo", "Removed mDNS:"));
}

QString Device::netbiosName() const
{
    return text(kNetbiosNameAt);
}

void Device::setNetbiosName(const QString &name)
{
    writeLoggedText(kNetbiosName, name, QT_TRANSLATE_NOOP("Halvexo", "New NetBIOS name:"),
        QT_TRANSLATE_NOOP("Halvexo", "Removed NetBIOS name:'"));
}

QString Device::netBiosDomain() const
{
    return text(kNetBiosDomainAt);
}

void Device::setNetBiosDomain(const QString &domain)
{
    writeLoggedText(kNetBiosDomain, domain, QT_TRANSLATE_NOOP("Halvexo", "New NetBIOS domain:"),
        QT_TRANSLATE_NOOP("Halvexo", "Removed NetBIOS domain"));
}

QString Device::osVersion() const
{
    return text(kOsVersion);
}

void Device::setOsVersion(const QString &)
{
    hxLog(QStringLiteral("WARNING: #3iufen - OS Version is depricated"));
}

QString Device::type() const
{
    const QString stored = text(kTypeAt);
    if (stored.isNull())
        return {};
    return translated(stored);
}

void Device::setType(const QString &type)
{
    const QVariant stored = primitiveValue(kType);
    if (type.isNull() ? stored.isNull() : (!stored.isNull() && stored.toString() == type))
        return;
    announce({ kType }, [&] { setPrimitiveValue(kType, type.isNull() ? QVariant() : QVariant(type)); });
    resetAutomaticImage();
}

QString Device::comment() const
{
    return text(kCommentAt);
}

void Device::setComment(const QString &comment)
{
    setStoredValue(kComment, comment.isNull() ? QVariant() : QVariant(comment));
}

Device::PingViaSetting Device::pingVia() const
{
    const QVariant v = primitiveValue(kPingVia);
    return !v.isNull() && v.toInt() == 1 ? PingViaSetting::dnsName : PingViaSetting::ipAddress;
}

void Device::setPingVia(const QVariant &value)
{
    setStoredValue(kPingVia, value);
}

QDateTime Device::firstActivity() const
{
    return primitiveValueRef(kFirstActivityAt).toDateTime();
}

void Device::setFirstActivity(const QDateTime &date)
{
    announce(
        { kFirstActivity }, [&] { setPrimitiveValue(kFirstActivity, date.isValid() ? QVariant(date) : QVariant()); });
    addLogEntry(QStringLiteral("First Activity"));
}

// --- Naming ----------------------------------------------------------------------------------

QString Device::name() const
{
    if (caches()._name)
        return *caches()._name;
    const QString stored = text(kNameAt);
    if (!stored.isNull()) {
        caches()._name = stored;
        return stored;
    }
    if (!m_defaults->boolForKey(kUseAutomaticName)) {
        const QString address = ip();
        if (!address.isNull())
            caches()._name = address;
        return address;
    }
    const QVariant first = m_defaults->objectForKey(kFirstServiceForName);
    const QVariant second = m_defaults->objectForKey(kSecondServiceForName);
    if (first.isNull() || second.isNull() || !first.isValid() || !second.isValid())
        return {};
    static const QStringList services { QStringLiteral("DNS"), QStringLiteral("mDNS"), QStringLiteral("NetBIOS") };
    const QString firstService = first.toString();
    const QString secondService = second.toString();
    if (firstService == secondService || !services.contains(firstService) || !services.contains(secondService))
        return {};
    QStringList order { firstService, secondService };
    for (const QString &s : services) {
        if (!order.contains(s))
            order << s;
    }
    const auto source = [this](const QString &service) -> QString {
        if (service == QLatin1String("DNS")) {
            const QList<DNS *> records = dnsNames();
            if (records.isEmpty())
                return {};
            const QVariant n = records.first()->name();
            return n.isNull() ? QString() : n.toString();
        }
        if (service == QLatin1String("mDNS"))
            return bonjourName();
        return netbiosName();
    };
    QString result;
    for (const QString &service : order) {
        result = source(service);
        if (!result.isNull())
            break;
    }
    if (result.isNull())
        result = type();
    if (result.isNull())
        result = ip();
    if (result.isNull())
        result = QLatin1String("");
    caches()._name = result;
    return result;
}

void Device::setName(const QString &name)
{
    announce({ kName }, [&] {
        if (name.isNull())
            caches()._name.reset();
        else
            caches()._name = name;
        setPrimitiveValue(kName, name.isNull() ? QVariant() : QVariant(name));
    });
}

void Device::resetAutomaticName()
{
    if (!m_defaults->boolForKey(kUseAutomaticName))
        return;
    announce({ kName }, [this] { if (m_caches) m_caches->_name.reset(); });
}

// --- Vendor, MAC text, model, image -------------------------------------------------------------

QString Device::oui() const
{
    const QString m = mac();
    return m.size() < 8 ? QString() : m.left(8);
}

namespace {
// The vendor of an address prefix: the user's name for it, else the reference table's.
QString vendorOfPrefix(const CustomVendor *custom, const QString &prefix)
{
    if (custom) {
        const QVariant n = custom->name();
        return n.isNull() ? QString() : n.toString();
    }
    if (const auto &table = HXExternalDataResourceController::sharedInstance()->MACVendorDictionary()) {
        const QString name = table->value(prefix);
        if (!name.isEmpty())
            return name;
    }
    return {};
}
} // namespace

QString Device::vendor() const
{
    if (caches()._vendor)
        return *caches()._vendor;
    if (isImportRunning())
        return {};
    const QString prefix = oui();
    if (prefix.isNull()) {
        const QString stored = text(kVendor);
        if (!stored.isNull())
            caches()._vendor = stored;
        return stored;
    }
    const quint64 generation = CustomVendor::generation();
    if (caches()._noVendorAt == generation)
        return {};
    const QString found = vendorOfPrefix(CustomVendor::existingCustomVendor(prefix, managedObjectContext()), prefix);
    if (!found.isNull())
        caches()._vendor = found;
    else
        caches()._noVendorAt = generation;
    return found;
}

bool Device::knowsVendor() const
{
    // No address prefix: the stored text.
    return cached()._vendor.has_value() || cached()._noVendorAt == CustomVendor::generation() || mac().size() < 8;
}

void Device::prefetchVendors(const QList<Device *> &hosts)
{
    if (hosts.isEmpty() || HXImportController::sharedInstance()->isDoingAnImport())
        return;
    ManagedObjectContext *context = hosts.first() ? hosts.first()->managedObjectContext() : nullptr;
    if (!context)
        return;
    const quint64 generation = CustomVendor::generation();
    QList<std::pair<Device *, QString>> waiting;
    QSet<QString> seen;
    QVariantList prefixes;
    for (Device *host : hosts) {
        if (!host || host->cached()._vendor || host->cached()._noVendorAt == generation || host->isDeleted()
            || host->managedObjectContext() != context)
            continue;
        const QString prefix = host->oui();
        if (prefix.isNull())
            continue; // the stored text, no query
        waiting.append({ host, prefix });
        if (!seen.contains(prefix)) {
            seen.insert(prefix);
            prefixes << prefix;
        }
    }
    if (waiting.isEmpty())
        return;
    FetchRequest request = CustomVendor::fetchRequest();
    request.filter = KeyPathFilter(QStringLiteral("oui"), KeyPathFilter::In, prefixes).shared();
    StoreError error;
    const QList<CustomVendor *> found = context->fetch<CustomVendor>(request, &error);
    if (error)
        return; // each host asks for itself
    QHash<QString, CustomVendor *> byPrefix;
    QSet<QString> repeated;
    for (CustomVendor *custom : found) {
        const QString prefix = custom->oui();
        if (byPrefix.contains(prefix))
            repeated << prefix;
        byPrefix.insert(prefix, custom);
    }
    for (const auto &[host, prefix] : std::as_const(waiting)) {
        if (repeated.contains(prefix))
            continue; // vendor() removes the repeated ones
        const QString name = vendorOfPrefix(byPrefix.value(prefix), prefix);
        if (!name.isNull())
            host->caches()._vendor = name;
        else
            host->caches()._noVendorAt = generation;
    }
}

void Device::setVendor(const QString &vendor)
{
    const bool cacheHolds = cached()._vendor.has_value();
    if ((vendor.isNull() && !cacheHolds) || (!vendor.isNull() && cacheHolds && *cached()._vendor == vendor))
        return;
    willChangeValueForKey(kVendor);
    const QString prefix = oui();
    ManagedObjectContext *context = managedObjectContext();
    if (!prefix.isNull() && context) {
        if (!vendor.isNull()) {
            if (CustomVendor *custom = CustomVendor::uniqueCustomVendor(prefix, context)) {
                custom->setName(vendor);
                invalidateVendorOfDevicesWithSameOUI(prefix);
            }
        } else if (CustomVendor *custom = CustomVendor::existingCustomVendor(prefix, context)) {
            context->deleteObject(custom);
            invalidateVendorOfDevicesWithSameOUI(prefix);
        }
    }
    setPrimitiveValue(kVendor, vendor.isNull() ? QVariant() : QVariant(vendor));
    if (vendor.isNull())
        caches()._vendor.reset();
    else
        caches()._vendor = vendor;
    didChangeValueForKey(kVendor);
    NotificationHub::instance()->post(HXHostVendorDidChangeNotification);
}

void Device::invalidateVendorOfDevicesWithSameOUI(const QString &prefix)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    FetchRequest request(entityName());
    KeyPathFilter filter(kMac, KeyPathFilter::BeginsWith, prefix);
    if (const QString m = mac(); !m.isNull())
        filter.add(kMac, KeyPathFilter::NotEquals, m);
    request.filter = filter.shared();
    StoreError error;
    const QList<Device *> hosts = context->fetch<Device>(request, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #ÌˇUe3%dr6f7; Couldn't fetch Devices. "), error);
        return;
    }
    for (Device *host : hosts) {
        if (host == this)
            continue;
        host->announce({ kVendor }, [host] { if (host->m_caches) host->m_caches->_vendor.reset(); });
    }
}

QString Device::macFormatted() const
{
    if (caches()._macFormatted)
        return *caches()._macFormatted;
    const QString stored = mac();
    if (stored.isNull())
        return {};
    const QString result = MacAddressFormat::formatted(stored, m_defaults->integerForKey(kMacAddressSyntax));
    caches()._macFormatted = result;
    return result;
}

QString Device::modelID() const
{
    const QString stored = text(kModelIDAt);
    if (stored.isNull())
        return {};
    if (const auto &table = HXExternalDataResourceController::sharedInstance()->internalNameToModelIDDictionary()) {
        const auto it = table->constFind(stored);
        if (it != table->constEnd())
            return it.value();
    }
    return stored;
}

void Device::setModelID(const QString &modelID)
{
    writeLoggedText(kModelID, modelID, QT_TRANSLATE_NOOP("Halvexo", "New Model ID:"),
        QT_TRANSLATE_NOOP("Halvexo", "Removed Model ID:"));
}

std::optional<Device::ModelIDInfo> Device::modelIDInfos() const
{
    if (caches()._modelIDInfos)
        return caches()._modelIDInfos;
    const QString identifier = modelID();
    if (identifier.isNull())
        return std::nullopt;
    if (const auto &table = HXExternalDataResourceController::sharedInstance()->modelIDURLsDictionary()) {
        const auto it = table->constFind(identifier);
        if (it != table->constEnd()) {
            caches()._modelIDInfos = it.value();
            return caches()._modelIDInfos;
        }
    }
    caches()._modelIDInfos = ModelIDInfo();
    hxLog(QStringLiteral("WARNING: #dm4ds79 Could not find ") + identifier);
    return caches()._modelIDInfos;
}

QString Device::imageName() const
{
    if (caches()._imageName)
        return *caches()._imageName;
    if (isImportRunning())
        return {};
    const QString stored = text(kImageName);
    if (!stored.isNull()) {
        caches()._imageName = stored;
        return stored;
    }
    QString result;
    if (!m_defaults->boolForKey(kUseAutomaticImage)) {
        result = QStringLiteral("GenericNetworkIcon");
    } else if (const QString fromRules = RulesEngine::shared()->imageNameForDevice(this);
               !fromRules.isNull()) {
        result = fromRules;
    } else if (const auto info = modelIDInfos()) {
        const auto it = info->constFind(QStringLiteral("imagePath"));
        if (it == info->constEnd())
            return {};
        result = it.value();
    } else if (const QString kind = type(); !kind.isEmpty() && kind == hxLocalized("__AUTO_TYPE_DEFAULT_GATEWAY")) {
        result = QStringLiteral("Generic Gateway");
    } else if (!mac().isNull()) {
        result = QStringLiteral("public.generic-pc");
    } else {
        result = QStringLiteral("GenericNetworkIcon");
    }
    if (!result.isNull())
        caches()._imageName = result;
    return result;
}

void Device::setImageName(const QString &imageName)
{
    announce({ kImageName, QStringLiteral("image"), QStringLiteral("hasCustomImage") }, [&] {
        setPrimitiveValue(kImageName, imageName.isNull() ? QVariant() : QVariant(imageName));
        if (imageName.isNull())
            caches()._imageName.reset();
        else
            caches()._imageName = imageName;
        caches()._image.reset();
    });
}

QIcon Device::image() const
{
    if (!caches()._image) {
        const QString key = imageName();
        if (key.isNull())
            return {};
        if (!isSafeImageKey(key)) {
            // Kept as no image until the name changes, so the refusal is logged once.
            hxLog(QStringLiteral("WARNING: #k9Pz2vQ - Refused image key: ") + key);
            caches()._image = QIcon();
            return *caches()._image;
        }
        const QIcon loaded = hostImageForKey(key);
        if (loaded.isNull())
            return {}; // nothing cached: the next read asks again
        caches()._image = loaded;
    }
    return *caches()._image;
}

bool Device::isSafeImageKey(const QString &key)
{
    return isSafeHostImageKey(key);
}

bool Device::hasCustomImage() const
{
    return !primitiveValue(kImageName).isNull();
}

void Device::resetAutomaticImage()
{
    if (!m_defaults->boolForKey(kUseAutomaticImage))
        return;
    announce({ kImageName, QStringLiteral("image") }, [this] {
        if (m_caches) {
            m_caches->_imageName.reset();
            m_caches->_image.reset();
        }
    });
}
