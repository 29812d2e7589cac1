#include "Keychain.h"

#include <atomic>
#include <libsecret/secret.h>

namespace {

const SecretSchema *schema()
{
    static const SecretSchema s = { "com.tessivo.Halvexo.Password", SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &s;
}

// Maps a libsecret error to a status, takes its message and frees it.
KeychainBackend::Status failure(GError *error, QString *message)
{
    KeychainBackend::Status status = KeychainBackend::Status::Failed;
    // No bus, no Secret Service on it, or a collection that stays locked: nothing can be kept.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR
        || (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED))
        status = KeychainBackend::Status::Unavailable;
    if (message)
        *message = QString::fromUtf8(error->message);
    g_error_free(error);
    return status;
}

class SecretServiceBackend : public KeychainBackend
{
public:
    Status lookup(const QString &key, QString *password, QString *errorMessage) override
    {
        GError *error = nullptr;
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        gchar *secret = secret_password_lookup_sync(
            schema(), nullptr, &error, "service", service.constData(), "account", account.constData(), nullptr);
        if (error)
            return failure(error, errorMessage);
        if (!secret)
            return Status::NotFound;
        if (password)
            *password = QString::fromUtf8(secret);
        secret_password_free(secret);
        return Status::Ok;
    }

    Status store(const QString &key, const QString &password, QString *errorMessage) override
    {
        GError *error = nullptr;
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        QByteArray secret = password.toUtf8();
        const gboolean stored
            = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, account.constData(), secret.constData(),
                nullptr, &error, "service", service.constData(), "account", account.constData(), nullptr);
        secret.fill('\0');
        if (error)
            return failure(error, errorMessage);
        return stored ? Status::Ok : Status::Failed;
    }

    Status remove(const QString &key, QString *errorMessage) override
    {
        GError *error = nullptr;
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        const gboolean removed = secret_password_clear_sync(
            schema(), nullptr, &error, "service", service.constData(), "account", account.constData(), nullptr);
        if (error)
            return failure(error, errorMessage);
        return removed ? Status::Ok : Status::NotFound;
    }
};

std::atomic<KeychainBackend *> g_backend { nullptr };

KeychainBackend &secretService()
{
    static SecretServiceBackend backend;
    return backend;
}

Keychain::Result result(Keychain::Status status, QString message = {})
{
    Keychain::Result r;
    r.status = status;
    r.errorMessage = std::move(message);
    return r;
}

} // namespace

QString Keychain::serviceName()
{
    return QStringLiteral("Halvexo");
}

void Keychain::setBackendForTesting(KeychainBackend *backend)
{
    g_backend.store(backend);
}

KeychainBackend *Keychain::backend()
{
    KeychainBackend *b = g_backend.load();
    return b ? b : &secretService();
}

Keychain::Result Keychain::password(const QString &key)
{
    Result r;
    r.status = backend()->lookup(key, &r.password, &r.errorMessage);
    if (r.status != Status::Ok)
        r.password.clear();
    return r;
}

Keychain::Result Keychain::setPassword(const QString &key, const QString &password)
{
    Result r;
    r.status = backend()->store(key, password, &r.errorMessage);
    return r;
}

Keychain::Result Keychain::deletePassword(const QString &key)
{
    Result r;
    r.status = backend()->remove(key, &r.errorMessage);
    return r;
}

Keychain::Result Keychain::movePassword(const QString &oldKey, const QString &newKey)
{
    Result old = password(oldKey);
    if (!old.ok())
        return result(old.status, old.errorMessage);
    if (oldKey == newKey)
        return result(Status::Ok);

    Result written = setPassword(newKey, old.password);
    if (!written.ok())
        return result(written.status, written.errorMessage);

    const Result check = password(newKey);
    if (!check.ok() || check.password != old.password) {
        if (check.status != Status::Unavailable)
            deletePassword(newKey);
        return result(check.ok() ? Status::Failed : check.status,
            check.ok() ? QStringLiteral("the new item did not read back as written") : check.errorMessage);
    }

    const Result removed = deletePassword(oldKey);
    if (removed.status == Status::NotFound || removed.ok())
        return result(Status::Ok);
    return result(
        removed.status, QStringLiteral("the password was copied, but the old item remains: ") + removed.errorMessage);
}
