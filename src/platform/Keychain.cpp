#include "Keychain.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>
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

    Status contains(const QString &key, QString *errorMessage) override
    {
        GError *error = nullptr;
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        // Without SECRET_SEARCH_UNLOCK and SECRET_SEARCH_LOAD_SECRETS: no prompt, no secret.
        GList *items = secret_password_search_sync(schema(), SECRET_SEARCH_NONE, nullptr, &error, "service",
            service.constData(), "account", account.constData(), nullptr);
        if (error)
            return failure(error, errorMessage);
        const bool found = items != nullptr;
        g_list_free_full(items, g_object_unref);
        return found ? Status::Ok : Status::NotFound;
    }
};

std::atomic<KeychainBackend *> g_backend { nullptr };

// What this process knows of the items of a blocking backend, and the checks under way.
struct StoredCache
{
    QMutex mutex;
    QHash<QString, Keychain::Stored> known;
    QSet<QString> checking;
};

StoredCache &storedCache()
{
    static StoredCache cache;
    return cache;
}

// Lives on the main thread for the whole process; results are handed over through it, so a
// context deleted meanwhile is never touched from the keychain's thread.
KeychainNotifier *mainNotifier()
{
    static KeychainNotifier *notifier = [] {
        auto *n = new KeychainNotifier;
        if (QCoreApplication *app = QCoreApplication::instance(); app && n->thread() != app->thread())
            n->moveToThread(app->thread());
        return n;
    }();
    return notifier;
}

void remember(const QString &key, Keychain::Stored state)
{
    if (!Keychain::backend()->blocks())
        return;
    StoredCache &cache = storedCache();
    {
        QMutexLocker lock(&cache.mutex);
        if (cache.known.value(key, Keychain::Stored::Unknown) == state)
            return;
        cache.known.insert(key, state);
    }
    // Always queued: a caller that reads stored() while updating is not re-entered.
    QMetaObject::invokeMethod(
        mainNotifier(), [key] { Q_EMIT mainNotifier()->storedChanged(key); }, Qt::QueuedConnection);
}

// One thread for every call to a blocking backend, so that calls run in the order made,
// synchronous and asynchronous ones alike.
QObject *keychainThreadObject()
{
    static QObject *object = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("Keychain"));
        thread->start();
        auto *o = new QObject;
        o->moveToThread(thread);
        return o; // both live to the end of the process; a call may still wait on the service then
    }();
    return object;
}

// Runs call on the keychain's thread (waiting for the calls queued before it) unless the
// backend answers at once or this is that thread.
Keychain::Result onKeychainThread(const std::function<Keychain::Result()> &call)
{
    if (!Keychain::backend()->blocks())
        return call();
    QObject *target = keychainThreadObject();
    if (QThread::currentThread() == target->thread())
        return call();
    Keychain::Result result;
    QMetaObject::invokeMethod(target, call, Qt::BlockingQueuedConnection, &result);
    return result;
}

// Calls done unless it was given a context that is gone now.
void deliver(bool withContext, const QPointer<QObject> &context, const Keychain::Completion &done,
    const Keychain::Result &result)
{
    if (done && (!withContext || context))
        done(result);
}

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
    StoredCache &cache = storedCache();
    QMutexLocker lock(&cache.mutex);
    cache.known.clear();
}

KeychainBackend *Keychain::backend()
{
    KeychainBackend *b = g_backend.load();
    return b ? b : &secretService();
}

Keychain::Result Keychain::password(const QString &key)
{
    return onKeychainThread([key] {
        Result r;
        r.status = backend()->lookup(key, &r.password, &r.errorMessage);
        if (r.status != Status::Ok)
            r.password.clear();
        if (r.status == Status::Ok || r.status == Status::NotFound)
            remember(key, r.ok() ? Stored::Yes : Stored::No);
        return r;
    });
}

Keychain::Result Keychain::setPassword(const QString &key, const QString &password)
{
    return onKeychainThread([key, password] {
        Result r;
        r.status = backend()->store(key, password, &r.errorMessage);
        if (r.ok())
            remember(key, Stored::Yes);
        return r;
    });
}

Keychain::Result Keychain::deletePassword(const QString &key)
{
    return onKeychainThread([key] {
        Result r;
        r.status = backend()->remove(key, &r.errorMessage);
        if (r.status == Status::Ok || r.status == Status::NotFound)
            remember(key, Stored::No);
        return r;
    });
}

Keychain::Result Keychain::movePassword(const QString &oldKey, const QString &newKey)
{
    return onKeychainThread([&] { return moveOnKeychainThread(oldKey, newKey); });
}

Keychain::Result Keychain::moveOnKeychainThread(const QString &oldKey, const QString &newKey)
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

void Keychain::runAsync(std::function<Result()> job, QObject *context, Completion done)
{
    QPointer<QObject> guard(context);
    const bool withContext = context != nullptr;
    if (!backend()->blocks()) {
        deliver(withContext, guard, done, job());
        return;
    }
    QMetaObject::invokeMethod(
        keychainThreadObject(),
        [job = std::move(job), withContext, guard, done = std::move(done)] {
            const Result result = job();
            QMetaObject::invokeMethod(
                mainNotifier(), [withContext, guard, done, result] { deliver(withContext, guard, done, result); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Keychain::passwordAsync(const QString &key, QObject *context, Completion done)
{
    runAsync([key] { return password(key); }, context, std::move(done));
}

void Keychain::setPasswordAsync(const QString &key, const QString &password, QObject *context, Completion done)
{
    runAsync([key, password] { return setPassword(key, password); }, context, std::move(done));
}

void Keychain::deletePasswordAsync(const QString &key, QObject *context, Completion done)
{
    runAsync([key] { return deletePassword(key); }, context, std::move(done));
}

Keychain::Stored Keychain::stored(const QString &key)
{
    KeychainBackend *b = backend();
    if (!b->blocks()) {
        const Status status = b->contains(key, nullptr);
        return status == Status::Ok ? Stored::Yes : status == Status::NotFound ? Stored::No : Stored::Unknown;
    }
    StoredCache &cache = storedCache();
    {
        QMutexLocker lock(&cache.mutex);
        if (const auto it = cache.known.constFind(key); it != cache.known.constEnd())
            return it.value();
        if (cache.checking.contains(key))
            return Stored::Unknown;
        cache.checking.insert(key);
    }
    QMetaObject::invokeMethod(
        keychainThreadObject(),
        [key] {
            const Status status = backend()->contains(key, nullptr);
            {
                StoredCache &cache = storedCache();
                QMutexLocker lock(&cache.mutex);
                cache.checking.remove(key);
            }
            // A service that cannot answer counts as holding nothing until a write of ours
            // succeeds; it is not asked again on every menu update.
            remember(key, status == Status::Ok ? Stored::Yes : Stored::No);
        },
        Qt::QueuedConnection);
    return Stored::Unknown;
}

KeychainNotifier *Keychain::notifier()
{
    return mainNotifier();
}

void Keychain::reportNotSaved(const QString &key, const Result &result)
{
    const QString message = result.errorMessage.isEmpty()
        ? QStringLiteral("its prompt was dismissed, or it refused the item.")
        : result.errorMessage;
    QMetaObject::invokeMethod(
        mainNotifier(), [key, message] { Q_EMIT mainNotifier()->passwordNotSaved(key, message); },
        Qt::QueuedConnection);
}
