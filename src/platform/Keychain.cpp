#include "Keychain.h"

#include "HXLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <libsecret/secret.h>
#include <mutex>

namespace {

// The schema items are written with. Its name is kept as the item's "xdg:schema" attribute.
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

// The schema items are found by: service and account alone. A keyring loaded locked from disk
// (gnome-keyring) reports its items' schema as the generic one until it is unlocked.
const SecretSchema *matching()
{
    static const SecretSchema s = [] {
        SecretSchema m = *schema();
        m.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        return m;
    }();
    return &s;
}

const QString kLocked = QStringLiteral("it stayed locked (its unlock prompt was dismissed or could not be shown).");

// Maps a libsecret error to a status and a reason in the user's words, logs the service's own
// message when a reason is asked for, and frees the error.
KeychainBackend::Status failure(GError *error, QString *message)
{
    using Status = KeychainBackend::Status;
    Status status = Status::Failed;
    QString reason = QString::fromUtf8(error->message);
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        status = Status::Unavailable;
        reason = kLocked;
    } else if (error->domain == G_DBUS_ERROR
        && (error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT)) {
        // What is left of a dismissed prompt to make the default keyring: no object at its path.
        status = Status::Unavailable;
        reason = QStringLiteral("there is no keyring to keep it in (the prompt to make one was dismissed).");
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        status = Status::Unavailable;
        reason = QStringLiteral("no keyring service answers.");
    }
    if (message) {
        hxLog(QStringLiteral("The keyring answered: ") + QString::fromUtf8(error->message));
        *message = reason;
    }
    g_error_free(error);
    return status;
}

// Runs call; when the service it reached is gone (a keyring daemon that was restarted),
// drops libsecret's proxy to it and runs call once more against the one there now.
KeychainBackend::Status withService(QString *message, const std::function<KeychainBackend::Status(GError **)> &call)
{
    GError *error = nullptr;
    KeychainBackend::Status status = call(&error);
    if (error && error->domain == G_DBUS_ERROR
        && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        g_clear_error(&error);
        secret_service_disconnect();
        status = call(&error);
    }
    return error ? failure(error, message) : status;
}

class SecretServiceBackend : public KeychainBackend
{
public:
    // A locked item is unlocked through the desktop's prompt before its secret is read.
    Status lookup(const QString &key, QString *password, QString *errorMessage) override
    {
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        return withService(errorMessage, [&](GError **error) {
            SecretService *secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error);
            if (!secrets)
                return Status::Failed;
            GHashTable *attributes = secret_attributes_build(
                matching(), "service", service.constData(), "account", account.constData(), nullptr);
            GList *items = secret_service_search_sync(secrets, matching(), attributes,
                SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, error);
            g_hash_table_unref(attributes);
            g_object_unref(secrets);
            Status status = Status::NotFound;
            if (items) {
                auto *item = static_cast<SecretItem *>(items->data);
                SecretValue *value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
                status = value ? Status::Ok : Status::Unavailable;
                if (value && password) {
                    gsize length = 0;
                    const gchar *bytes = secret_value_get(value, &length);
                    *password = QString::fromUtf8(bytes, qsizetype(length));
                }
                if (value)
                    secret_value_unref(value);
                else if (errorMessage)
                    *errorMessage = kLocked;
            }
            g_list_free_full(items, g_object_unref);
            return status;
        });
    }

    Status store(const QString &key, const QString &password, QString *errorMessage) override
    {
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        QByteArray secret = password.toUtf8();
        const Status status = withService(errorMessage, [&](GError **error) {
            const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, account.constData(),
                secret.constData(), nullptr, error, "service", service.constData(), "account", account.constData(),
                nullptr);
            return stored ? Status::Ok : Status::Failed;
        });
        secret.fill('\0');
        return status;
    }

    Status remove(const QString &key, QString *errorMessage) override
    {
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        return withService(errorMessage, [&](GError **error) {
            const gboolean removed = secret_password_clear_sync(
                matching(), nullptr, error, "service", service.constData(), "account", account.constData(), nullptr);
            return removed ? Status::Ok : Status::NotFound;
        });
    }

    Status contains(const QString &key, QString *errorMessage) override
    {
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        return withService(errorMessage, [&](GError **error) {
            // Without SECRET_SEARCH_UNLOCK and SECRET_SEARCH_LOAD_SECRETS: no prompt, no secret;
            // locked items are found as well.
            GList *items = secret_password_search_sync(matching(), SECRET_SEARCH_NONE, nullptr, error, "service",
                service.constData(), "account", account.constData(), nullptr);
            const bool found = items != nullptr;
            g_list_free_full(items, g_object_unref);
            return found ? Status::Ok : Status::NotFound;
        });
    }
};

std::atomic<KeychainBackend *> g_backend { nullptr };

// What this process knows of the items of a blocking backend, and the checks under way.
struct StoredCache
{
    std::mutex mutex;
    QHash<QString, Keychain::Stored> known;
    QSet<QString> checking;
};

StoredCache &storedCache()
{
    static StoredCache cache;
    return cache;
}

// Work handed from one thread to another. Everything handed over passes a std::mutex, so
// ThreadSanitizer sees each hand-over (it does not see Qt's own locks).
class Handover
{
public:
    void post(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_posted.notify_one();
    }
    // Waits for the next job.
    std::function<void()> next()
    {
        std::unique_lock lock(m_mutex);
        m_posted.wait(lock, [this] { return !m_jobs.empty(); });
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        return job;
    }
    std::deque<std::function<void()>> takeAll()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_jobs, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
};

// Runs the jobs handed to the main thread there, in the order handed over. The event that
// wakes it carries nothing.
class MainThreadInbox : public QObject
{
public:
    Handover jobs;

    void post(std::function<void()> job)
    {
        jobs.post(std::move(job));
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        for (const std::function<void()> &job : jobs.takeAll())
            job();
        return true;
    }
};

// Both live on the main thread for the whole process; results are handed over through the
// inbox, so a context deleted meanwhile is never touched from the keychain's thread.
template <typename T> T *onMainThread()
{
    static T *object = [] {
        auto *o = new T;
        if (QCoreApplication *app = QCoreApplication::instance(); app && o->thread() != app->thread())
            o->moveToThread(app->thread());
        return o;
    }();
    return object;
}

KeychainNotifier *mainNotifier()
{
    return onMainThread<KeychainNotifier>();
}

void postToMainThread(std::function<void()> job)
{
    onMainThread<MainThreadInbox>()->post(std::move(job));
}

void remember(const QString &key, Keychain::Stored state)
{
    if (!Keychain::backend()->blocks())
        return;
    StoredCache &cache = storedCache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.known.value(key, Keychain::Stored::Unknown) == state)
            return;
        cache.known.insert(key, state);
    }
    // Always queued: a caller that reads stored() while updating is not re-entered.
    postToMainThread([key] { Q_EMIT mainNotifier()->storedChanged(key); });
}

// One thread for every call to a blocking backend, so that calls run in the order made,
// synchronous and asynchronous ones alike. It lives to the end of the process: a call may
// still wait on the service then.
struct KeychainThread
{
    Handover jobs;
    QThread *thread = nullptr;
};

KeychainThread &keychainThread()
{
    static KeychainThread *worker = [] {
        auto *w = new KeychainThread;
        w->thread = QThread::create([w] {
            for (;;)
                w->jobs.next()();
        });
        w->thread->setObjectName(QStringLiteral("Keychain"));
        w->thread->start();
        return w;
    }();
    return *worker;
}

// Runs call on the keychain's thread (waiting for the calls queued before it) unless the
// backend answers at once or this is that thread.
Keychain::Result onKeychainThread(const std::function<Keychain::Result()> &call)
{
    if (!Keychain::backend()->blocks())
        return call();
    KeychainThread &worker = keychainThread();
    if (QThread::currentThread() == worker.thread)
        return call();
    std::promise<Keychain::Result> promise;
    std::future<Keychain::Result> result = promise.get_future();
    worker.jobs.post([&call, &promise] { promise.set_value(call()); });
    return result.get();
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
    std::lock_guard lock(cache.mutex);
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
    keychainThread().jobs.post([job = std::move(job), withContext, guard, done = std::move(done)] {
        const Result result = job();
        postToMainThread([withContext, guard, done, result] { deliver(withContext, guard, done, result); });
    });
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
        std::lock_guard lock(cache.mutex);
        if (const auto it = cache.known.constFind(key); it != cache.known.constEnd())
            return it.value();
        if (cache.checking.contains(key))
            return Stored::Unknown;
        cache.checking.insert(key);
    }
    keychainThread().jobs.post([key] {
        const Status status = backend()->contains(key, nullptr);
        {
            StoredCache &cache = storedCache();
            std::lock_guard lock(cache.mutex);
            cache.checking.remove(key);
        }
        // A service that cannot answer leaves the answer unknown: a later call asks again.
        if (status == Status::Ok || status == Status::NotFound)
            remember(key, status == Status::Ok ? Stored::Yes : Stored::No);
    });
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
    postToMainThread([key, message] { Q_EMIT mainNotifier()->passwordNotSaved(key, message); });
}
