#include "DFSSHKnownHosts.h"

#include "platform/HXLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <libssh2.h>
#include <memory>
#include <mutex>

namespace {

// Readers and writers of the file within this process (one process holds the data folder).
std::mutex &fileMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct KnownHostsDeleter
{
    void operator()(LIBSSH2_KNOWNHOSTS *hosts) const { libssh2_knownhost_free(hosts); }
};
using KnownHostsPtr = std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsDeleter>;

struct KeyType
{
    int knownHostBits;
    const char *name;
};

KeyType keyType(int hostKeyType)
{
    switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return { LIBSSH2_KNOWNHOST_KEY_SSHRSA, "ssh-rsa" };
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return { LIBSSH2_KNOWNHOST_KEY_SSHDSS, "ssh-dss" };
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return { LIBSSH2_KNOWNHOST_KEY_ECDSA_256, "ecdsa-sha2-nistp256" };
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return { LIBSSH2_KNOWNHOST_KEY_ECDSA_384, "ecdsa-sha2-nistp384" };
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return { LIBSSH2_KNOWNHOST_KEY_ECDSA_521, "ecdsa-sha2-nistp521" };
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return { LIBSSH2_KNOWNHOST_KEY_ED25519, "ssh-ed25519" };
    default:
        return { LIBSSH2_KNOWNHOST_KEY_UNKNOWN, "unknown" };
    }
}

DFSSHHostKeyCheck failed(DFSSHHostKeyCheck check, const QString &why)
{
    check.outcome = DFSSHHostKeyCheck::Outcome::Failed;
    check.message = QStringLiteral("The host key of %1 could not be checked (%2); the connection was refused.")
                        .arg(check.hostSpec, why);
    hxLog(check.message);
    return check;
}

// The fingerprint of an entry read from the file (its key is base64 text).
QString entryFingerprint(const libssh2_knownhost *entry)
{
    if (!entry || !entry->key)
        return QStringLiteral("unknown");
    return DFSSHKnownHosts::fingerprint(QByteArray::fromBase64(QByteArray(entry->key)));
}

bool writeFile(LIBSSH2_KNOWNHOSTS *hosts, const QString &filePath, QString *error)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    libssh2_knownhost *entry = nullptr;
    while (libssh2_knownhost_get(hosts, &entry, entry) == 0) {
        char line[16384];
        size_t length = 0;
        if (libssh2_knownhost_writeline(hosts, entry, line, sizeof line, &length, LIBSSH2_KNOWNHOST_FILE_OPENSSH) == 0)
            file.write(line, static_cast<qint64>(length));
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

QString DFSSHKnownHosts::defaultFilePath()
{
    return HXLog::dataFolder() + QStringLiteral("/known_hosts");
}

QString DFSSHKnownHosts::fingerprint(const QByteArray &rawKey)
{
    const QByteArray digest = QCryptographicHash::hash(rawKey, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

QString DFSSHKnownHosts::hostSpec(const QString &host, int port)
{
    return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

DFSSHHostKeyCheck DFSSHKnownHosts::check(
    LIBSSH2_SESSION *session, const QString &filePath, const QString &host, int port)
{
    DFSSHHostKeyCheck check;
    check.hostSpec = hostSpec(host, port);

    size_t keyLength = 0;
    int type = 0;
    const char *key = libssh2_session_hostkey(session, &keyLength, &type);
    if (!key || keyLength == 0)
        return failed(check, QStringLiteral("the server sent no key"));
    const QByteArray rawKey(key, static_cast<qsizetype>(keyLength));
    const KeyType kind = keyType(type);
    check.keyType = QString::fromLatin1(kind.name);
    check.fingerprint = fingerprint(rawKey);
    if (kind.knownHostBits == LIBSSH2_KNOWNHOST_KEY_UNKNOWN)
        return failed(check, QStringLiteral("unsupported key type"));

    std::lock_guard<std::mutex> lock(fileMutex());
    KnownHostsPtr hosts(libssh2_knownhost_init(session));
    if (!hosts)
        return failed(check, QStringLiteral("out of memory"));
    if (QFileInfo::exists(filePath)
        && libssh2_knownhost_readfile(
               hosts.get(), QFile::encodeName(filePath).constData(), LIBSSH2_KNOWNHOST_FILE_OPENSSH)
            < 0)
        return failed(check, QStringLiteral("%1 is not readable").arg(filePath));

    // Looked up by the entry's own name: given a port, libssh2 would also take the plain-host
    // entry (port 22) for any other port of the address, so a second server behind another
    // port would read as a changed key.
    const QByteArray spec = check.hostSpec.toUtf8();
    const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | kind.knownHostBits;
    libssh2_knownhost *entry = nullptr;
    const int result = libssh2_knownhost_checkp(hosts.get(), spec.constData(), -1, key, keyLength, typeMask, &entry);
    switch (result) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH:
        check.outcome = DFSSHHostKeyCheck::Outcome::Known;
        return check;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
        check.knownFingerprint = entryFingerprint(entry);
        break;
    case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND: {
        // libssh2 only compares keys of the same type: a key of another type on record for
        // this server is a changed key too.
        libssh2_knownhost *other = nullptr;
        while (libssh2_knownhost_get(hosts.get(), &other, other) == 0) {
            if (other->name && spec == other->name) {
                check.knownFingerprint = entryFingerprint(other);
                break;
            }
        }
        break;
    }
    default:
        return failed(check, QStringLiteral("the key could not be compared"));
    }

    if (!check.knownFingerprint.isEmpty()) {
        check.outcome = DFSSHHostKeyCheck::Outcome::Changed;
        check.message = QStringLiteral("The host key of %1 has changed: the known key is %2, the server offered %3 "
                                       "(%4). The connection was refused; remove the old key from %5 if the change "
                                       "is expected.")
                            .arg(check.hostSpec, check.knownFingerprint, check.fingerprint, check.keyType, filePath);
        hxLog(check.message);
        return check;
    }

    const int added
        = libssh2_knownhost_addc(hosts.get(), spec.constData(), nullptr, key, keyLength, nullptr, 0, typeMask, nullptr);
    QString error;
    if (added != 0 || !writeFile(hosts.get(), filePath, &error))
        return failed(check, QStringLiteral("%1 is not writable: %2").arg(filePath, error));
    check.outcome = DFSSHHostKeyCheck::Outcome::TrustedOnFirstUse;
    check.message = QStringLiteral("New host %1 trusted with its %2 key %3.")
                        .arg(check.hostSpec, check.keyType, check.fingerprint);
    hxLog(QStringLiteral("Added the host key of %1 to %2: %3 %4")
              .arg(check.hostSpec, filePath, check.keyType, check.fingerprint));
    return check;
}
