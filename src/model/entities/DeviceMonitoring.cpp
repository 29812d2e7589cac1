// Device: monitoring, favourites and remote access (SSH user and password, send via).

#include "AlertSound.h"
#include "Device.h"
#include "DevicePrivate.h"
#include "KeyPathFilter.h"
#include "Scan.h"
#include "ScanType.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/Keychain.h"

#include <charconv>

namespace {

// Seconds since 2001-01-01 00:00:00 UTC as the shortest decimal text that reads back as the
// same double, always with a fractional part ("789000000.0", "789000000.25").
QString referenceDateSecondsText(const QDateTime &date)
{
    static const qint64 referenceMSecs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const double seconds = double(date.toMSecsSinceEpoch() - referenceMSecs) / 1000.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

// --- Monitoring, favourites, remote access -------------------------------------------------------

QVariant Device::willBeMonitored() const
{
    return primitiveValue(kWillBeMonitored);
}

void Device::setWillBeMonitored(const QVariant &value)
{
    setStoredValue(kWillBeMonitored, value);
}

bool Device::isBeingMonitored() const
{
    if (!isTrue(willBeMonitored()))
        return false;
    if (Scan *owner = scan(); owner && owner->isMonitoring())
        return true;
    for (Scan *folder : folders()) {
        if (folder->isMonitoring())
            return true;
    }
    return false;
}

QVariant Device::isFavorite() const
{
    return primitiveValue(kIsFavorite);
}

void Device::setIsFavorite(const QVariant &value)
{
    announce({ kIsFavorite }, [&] { setPrimitiveValue(kIsFavorite, value); });
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    if (Scan *favorites = uniqueGeneralScanWithType(ScanType::Favorites, context)) {
        QPointer<Scan> target(favorites);
        Clock::singleShot(10, favorites, [target] {
            if (target && !target->isDeleted())
                target->refetchDevices();
        });
    }
}

QString Device::sshUsername() const
{
    return text(kSshUsername);
}

QString Device::sshPasswordKeychainKey(const QString &user) const
{
    if (user.isNull())
        return {};
    const QString prefix = QStringLiteral("Halvexo SSH Password for ") + user + QStringLiteral(" at ");
    if (const QString m = mac(); !m.isNull())
        return prefix + m;
    const QString address = ip();
    const QDateTime first = firstActivity();
    if (address.isNull() || !first.isValid())
        return {};
    return prefix + address + QStringLiteral(" (") + referenceDateSecondsText(first) + QLatin1Char(')');
}

bool Device::keyIsUsedByAnotherHost(const QString &key) const
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return false;
    FetchRequest request(entityName());
    KeyPathFilter filter(kSshUsername, KeyPathFilter::Equals, sshUsername());
    if (const QString m = mac(); !m.isNull())
        filter.add(kMac, KeyPathFilter::Equals, m);
    else
        filter.add(kIp, KeyPathFilter::Equals, ip());
    request.filter = filter.shared();
    StoreError error;
    const QList<Device *> hosts = context->fetch<Device>(request, &error);
    if (error)
        return true; // keep the item when in doubt
    for (Device *host : hosts) {
        if (host != this && !host->isDeleted() && !host->m_willBeDeleted && host->sshPasswordKeychainKey() == key)
            return true;
    }
    return false;
}

void Device::deleteKeychainItem(const QString &key, bool logFailure)
{
    Keychain::deletePasswordAsync(key, nullptr, [logFailure](const Keychain::Result &result) {
        if (logFailure && !result.ok() && result.status != Keychain::Status::NotFound)
            hxLog(QStringLiteral("ERROR: #gmuzg"));
    });
}

QString Device::sshPassword() const
{
    const QString key = sshPasswordKeychainKey();
    if (key.isNull())
        return {};
    const Keychain::Result result = Keychain::password(key);
    return result.ok() ? result.password : QString();
}

void Device::setSshPassword(const QString &password)
{
    const QString key = sshPasswordKeychainKey();
    if (key.isNull())
        return;
    if (password.isEmpty()) {
        Keychain::deletePasswordAsync(key);
        return;
    }
    Keychain::setPasswordAsync(key, password, nullptr, [key](const Keychain::Result &result) {
        if (result.ok())
            return;
        hxLog(QStringLiteral("ERROR: #odU620JH"));
        Keychain::reportNotSaved(key, result);
    });
}

bool Device::isSSHScriptReady() const
{
    if (sshUsername().isNull() || primitiveValue(kSshPort).isNull())
        return false;
    // Whether a password is kept, known without reading it: menus ask this on every update.
    const QString key = sshPasswordKeychainKey();
    return !key.isNull() && Keychain::stored(key) == Keychain::Stored::Yes;
}

void Device::setSshUsername(const QString &user)
{
    willChangeValueForKey(kSshUsername);
    const QString oldKey = sshPasswordKeychainKey();
    const QVariant stored = user.isNull() ? QVariant() : QVariant(user);
    if (oldKey.isNull()) {
        setPrimitiveValue(kSshUsername, stored);
    } else if (!user.isNull()) {
        const bool shared = keyIsUsedByAnotherHost(oldKey);
        setPrimitiveValue(kSshUsername, stored);
        const QString newKey = sshPasswordKeychainKey(user);
        if (newKey != oldKey) {
            // The item follows the user name on the keychain's thread.
            if (newKey.isNull()) {
                Keychain::runAsync({ oldKey },
                    [oldKey] {
                        Keychain::Result current = Keychain::password(oldKey);
                        current.password.clear();
                        return current;
                    },
                    nullptr,
                    [](const Keychain::Result &current) {
                        if (current.ok()) { // a kept password can no longer be reached
                            hxLog(QStringLiteral("ERROR: #dvrÄd4rm2"));
                            AlertSound::beep();
                        }
                    });
            } else {
                Keychain::runAsync({ oldKey, newKey },
                    [oldKey, newKey, shared] {
                        const Keychain::Result current = Keychain::password(oldKey);
                        if (!current.ok())
                            return Keychain::Result { Keychain::Status::Ok }; // nothing to carry over
                        // Another host still reads the old item: copy instead of moving.
                        return shared ? Keychain::setPassword(newKey, current.password)
                                      : Keychain::movePassword(oldKey, newKey);
                    },
                    nullptr,
                    [](const Keychain::Result &result) {
                        if (!result.ok())
                            hxLog(QStringLiteral("ERROR: #odU620JH"));
                    });
            }
        }
    } else {
        const bool shared = keyIsUsedByAnotherHost(oldKey);
        setPrimitiveValue(kSshUsername, QVariant());
        announce({ QStringLiteral("sshPassword") }, [&] {
            if (!shared)
                deleteKeychainItem(oldKey, false);
        });
    }
    didChangeValueForKey(kSshUsername);
}

QVariant Device::sendViaIPOrDomain() const
{
    Scan *owner = scan();
    if (!owner || owner->ipOrDomain().isNull())
        return QVariant(false);
    return primitiveValue(kSendViaIPOrDomain);
}

void Device::setSendViaIPOrDomain(const QVariant &value)
{
    announce({ kSendViaIPOrDomain }, [&] { setPrimitiveValue(kSendViaIPOrDomain, value); });
}
