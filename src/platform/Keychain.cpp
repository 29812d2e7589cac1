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
#include <optional>
#include <thread>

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
const QString kNoAnswer = QStringLiteral("the keyring did not answer.");
const QString kPromptLeftOpen = QStringLiteral("the keyring did not answer (its prompt was left open).");
const QString kNoService = QStringLiteral("no keyring service answers.");
const char *const kServiceBusName = "org.freedesktop.secrets";

using Status = KeychainBackend::Status;
using SteadyClock = std::chrono::steady_clock;

// Time limits of a call, in milliseconds.
std::atomic<qint64> g_answerLimitMs { 20000 };
std::atomic<qint64> g_promptLimitMs { 120000 };

// What a call to libsecret hands back to the thread that waits for it.
struct Outcome
{
    Status status = Status::Failed;
    QString password;
    QString message; // the reason in the user's words
    QString logLine; // what the service itself said
};

// One call to libsecret, run on a thread of its own so that the caller can stop waiting for it.
// Guarded by the watch's mutex.
struct ServiceCall
{
    SteadyClock::time_point started = SteadyClock::now();
    bool done = false;
    bool abandoned = false;
    int openPrompts = 0;
    SteadyClock::time_point promptOpened;
    bool prompted = false;
    // The watch's count of the service leaving the bus when the prompt opened.
    quint64 departuresAtPrompt = 0;
    Outcome outcome;
};

// The prompts open now. A call whose prompt is open waits the prompt's time limit from its
// opening; the service may hold its other calls meanwhile, so they wait at least as long, and get
// a fresh answer limit once it closes. Lives to the end of the process: an abandoned call may
// still return after exit begins.
struct Watch
{
    std::mutex mutex;
    std::condition_variable changed;
    int openPrompts = 0;
    SteadyClock::time_point promptOpened;
    SteadyClock::time_point promptClosed;
    // How often the service's bus name has lost its owner (see watchServiceName).
    quint64 departures = 0;

    // Whether the service that showed call's prompt has left the bus: the prompt never
    // completes then (the mutex held).
    bool serviceLeft(const ServiceCall &call) const
    {
        return call.openPrompts > 0 && departures != call.departuresAtPrompt;
    }

    // When the caller of call stops waiting (the mutex held).
    SteadyClock::time_point deadline(const ServiceCall &call) const
    {
        const auto answer = std::chrono::milliseconds(g_answerLimitMs.load());
        const auto prompt = std::chrono::milliseconds(g_promptLimitMs.load());
        if (call.openPrompts > 0) // its own prompt
            return call.promptOpened + prompt;
        const SteadyClock::time_point end = std::max(call.started, promptClosed) + answer;
        return openPrompts > 0 ? std::max(end, promptOpened + prompt) : end;
    }
};

Watch &watch()
{
    static Watch *w = new Watch;
    return *w;
}

// The call the current libsecret thread runs, for the prompt hooks below.
thread_local ServiceCall *t_call = nullptr;

void serviceVanished(GDBusConnection *, const gchar *, gpointer)
{
    Watch &w = watch();
    {
        std::lock_guard lock(w.mutex);
        ++w.departures;
    }
    w.changed.notify_all();
}

// From the first prompt on, a thread of its own follows the owner of the service's bus name in
// a main context of its own. Its first report comes when it has asked the bus: a service gone
// before then counts as gone after the prompt opened.
void watchServiceName()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            GMainContext *context = g_main_context_new();
            g_main_context_push_thread_default(context);
            g_bus_watch_name(G_BUS_TYPE_SESSION, kServiceBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                serviceVanished, nullptr, nullptr);
            GMainLoop *loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
        }).detach();
    });
}

void promptOpened(ServiceCall *call)
{
    watchServiceName();
    Watch &w = watch();
    {
        std::lock_guard lock(w.mutex);
        if (!call || call->abandoned)
            return;
        ++call->openPrompts;
        call->prompted = true;
        call->departuresAtPrompt = w.departures;
        call->promptOpened = SteadyClock::now();
        ++w.openPrompts;
        w.promptOpened = call->promptOpened;
    }
    w.changed.notify_all();
}

void promptClosed(ServiceCall *call)
{
    Watch &w = watch();
    {
        std::lock_guard lock(w.mutex);
        if (!call || call->abandoned || call->openPrompts == 0)
            return;
        --call->openPrompts;
        --w.openPrompts;
        w.promptClosed = SteadyClock::now();
    }
    w.changed.notify_all();
}

// Runs job on a thread of its own and waits for it within the time limits. A call past its limit,
// or whose prompt's service has left the bus, is left to end on its own, and its caller gets the
// reason at once.
// It is not cancelled: libsecret would dismiss its prompt, which gnome-keyring does not survive
// while the prompt is shown (and the user may still answer it, unlocking the keyring).
Outcome bounded(std::function<Outcome()> job)
{
    auto call = std::make_shared<ServiceCall>();
    std::thread([call, job = std::move(job)] {
        t_call = call.get();
        Outcome outcome = job();
        t_call = nullptr;
        Watch &w = watch();
        {
            std::lock_guard lock(w.mutex);
            call->outcome = std::move(outcome);
            call->done = true;
        }
        w.changed.notify_all();
    }).detach();

    Watch &w = watch();
    std::unique_lock lock(w.mutex);
    bool serviceLeft = false;
    for (;;) {
        if (call->done)
            return std::move(call->outcome);
        if ((serviceLeft = w.serviceLeft(*call)))
            break;
        const SteadyClock::time_point deadline = w.deadline(*call);
        if (SteadyClock::now() >= deadline)
            break;
        w.changed.wait_until(lock, deadline);
    }
    // Its prompt no longer holds the other calls' limits.
    call->abandoned = true;
    if (call->openPrompts > 0) {
        w.openPrompts -= call->openPrompts;
        call->openPrompts = 0;
        w.promptClosed = SteadyClock::now();
    }
    const bool prompted = call->prompted;
    lock.unlock();
    w.changed.notify_all();
    Outcome late;
    late.status = Status::Unavailable;
    if (serviceLeft) {
        late.message = kNoService;
        late.logLine = QStringLiteral("The keyring service left the bus while its prompt was open.");
    } else {
        late.message = prompted ? kPromptLeftOpen : kNoAnswer;
        late.logLine = prompted ? QStringLiteral("The keyring's prompt stayed open past its time limit.")
                                : QStringLiteral("The keyring did not answer within the time limit.");
    }
    return late;
}

// The Secret Service client: libsecret's own, which tells when the service opens a prompt.
struct HxSecretService
{
    SecretService parent;
};
struct HxSecretServiceClass
{
    SecretServiceClass parent_class;
};

G_DEFINE_TYPE(HxSecretService, hx_secret_service, SECRET_TYPE_SERVICE)

GVariant *promptSync(SecretService *self, SecretPrompt *prompt, GCancellable *cancellable,
    const GVariantType *returnType, GError **error)
{
    ServiceCall *call = t_call;
    promptOpened(call);
    GVariant *result = SECRET_SERVICE_CLASS(hx_secret_service_parent_class)
                           ->prompt_sync(self, prompt, cancellable, returnType, error);
    promptClosed(call);
    return result;
}

struct PromptRelay
{
    GAsyncReadyCallback callback;
    gpointer userData;
    ServiceCall *call;
};

void promptDone(GObject *source, GAsyncResult *result, gpointer data)
{
    auto *relay = static_cast<PromptRelay *>(data);
    promptClosed(relay->call);
    relay->callback(source, result, relay->userData);
    delete relay;
}

void promptAsync(SecretService *self, SecretPrompt *prompt, const GVariantType *returnType,
    GCancellable *cancellable, GAsyncReadyCallback callback, gpointer userData)
{
    auto *relay = new PromptRelay { callback, userData, t_call };
    promptOpened(relay->call);
    SECRET_SERVICE_CLASS(hx_secret_service_parent_class)
        ->prompt_async(self, prompt, returnType, cancellable, promptDone, relay);
}

void hx_secret_service_init(HxSecretService *) { }

void hx_secret_service_class_init(HxSecretServiceClass *klass)
{
    SecretServiceClass *service = SECRET_SERVICE_CLASS(klass);
    service->prompt_sync = promptSync;
    service->prompt_async = promptAsync;
}

// Maps a libsecret error to a status and a reason in the user's words, and frees the error.
Outcome failure(GError *error)
{
    Outcome outcome;
    outcome.status = Status::Failed;
    outcome.message = QString::fromUtf8(error->message);
    outcome.logLine = QStringLiteral("The keyring answered: ") + outcome.message;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        outcome.status = Status::Unavailable;
        outcome.message = kLocked;
    } else if (error->domain == G_DBUS_ERROR
        && (error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT)) {
        // What is left of a dismissed prompt to make the default keyring: no object at its path.
        outcome.status = Status::Unavailable;
        outcome.message = QStringLiteral("there is no keyring to keep it in (the prompt to make one was dismissed).");
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        outcome.status = Status::Unavailable;
        outcome.message = kNoService;
    }
    g_error_free(error);
    return outcome;
}

// The client all calls share, made on first use.
std::mutex g_serviceMutex;
SecretService *g_service = nullptr;

SecretService *sharedService(GError **error)
{
    {
        std::lock_guard lock(g_serviceMutex);
        if (g_service)
            return SECRET_SERVICE(g_object_ref(g_service));
    }
    // Made in a main context of its own that nothing runs: the client keeps to the daemon it
    // reached, so that a call after that daemon is gone fails and is made again with a new
    // client and session (withService), never with a session the new daemon does not know.
    GMainContext *own = g_main_context_new();
    g_main_context_push_thread_default(own);
    SecretService *made
        = secret_service_open_sync(hx_secret_service_get_type(), nullptr, SECRET_SERVICE_NONE, nullptr, error);
    g_main_context_pop_thread_default(own);
    g_main_context_unref(own);
    if (!made)
        return nullptr;
    std::lock_guard lock(g_serviceMutex);
    if (!g_service)
        g_service = SECRET_SERVICE(g_object_ref(made));
    return made;
}

void dropService(SecretService *service)
{
    std::lock_guard lock(g_serviceMutex);
    if (g_service == service) {
        g_object_unref(g_service);
        g_service = nullptr;
    }
}

// Runs call with the shared client; when the service it reached is gone (a keyring daemon that
// was restarted), drops the client and runs call once more against the service there now.
Outcome withService(const std::function<Outcome(SecretService *, GError **)> &call)
{
    GError *error = nullptr;
    Outcome outcome;
    for (int attempt = 0; attempt < 2; ++attempt) {
        g_clear_error(&error);
        SecretService *service = sharedService(&error);
        if (service) {
            outcome = call(service, &error);
            if (error && error->domain == G_DBUS_ERROR
                && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER))
                dropService(service);
            else
                attempt = 2;
            g_object_unref(service);
        } else {
            attempt = 2;
        }
    }
    return error ? failure(error) : outcome;
}

Outcome status(Status s)
{
    Outcome outcome;
    outcome.status = s;
    return outcome;
}

// Status and reason of outcome for the backend's caller, the service's own words in the log.
Status answer(Outcome outcome, QString *password, QString *message)
{
    if (message && outcome.status != Status::Ok && outcome.status != Status::NotFound) {
        if (!outcome.logLine.isEmpty())
            hxLog(outcome.logLine);
        *message = outcome.message;
    }
    if (password)
        *password = std::move(outcome.password);
    return outcome.status;
}

GHashTable *attributesOf(const QByteArray &service, const QByteArray &account)
{
    return secret_attributes_build(matching(), "service", service.constData(), "account", account.constData(), nullptr);
}

class SecretServiceBackend : public KeychainBackend
{
public:
    // A locked item is unlocked through the desktop's prompt before its secret is read.
    Status lookup(const QString &key, QString *password, QString *errorMessage) override
    {
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        return answer(bounded([account, service] {
            return withService([&](SecretService *secrets, GError **error) {
                if (!secret_service_ensure_session_sync(secrets, nullptr, error))
                    return status(Status::Failed);
                GHashTable *attributes = attributesOf(service, account);
                GList *items = secret_service_search_sync(secrets, matching(), attributes,
                    SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, error);
                g_hash_table_unref(attributes);
                Outcome outcome = status(Status::NotFound);
                if (items) {
                    auto *item = static_cast<SecretItem *>(items->data);
                    SecretValue *value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
                    outcome.status = value ? Status::Ok : Status::Unavailable;
                    if (value) {
                        gsize length = 0;
                        const gchar *bytes = secret_value_get(value, &length);
                        outcome.password = QString::fromUtf8(bytes, qsizetype(length));
                        secret_value_unref(value);
                    } else {
                        outcome.message = kLocked;
                    }
                }
                g_list_free_full(items, g_object_unref);
                return outcome;
            });
        }),
            password, errorMessage);
    }

    Status store(const QString &key, const QString &password, QString *errorMessage) override
    {
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        auto secret = std::make_shared<QByteArray>(password.toUtf8());
        return answer(bounded([account, service, secret] {
            Outcome outcome = withService([&](SecretService *secrets, GError **error) {
                if (!secret_service_ensure_session_sync(secrets, nullptr, error))
                    return status(Status::Failed);
                GHashTable *attributes = secret_attributes_build(
                    schema(), "service", service.constData(), "account", account.constData(), nullptr);
                SecretValue *value = secret_value_new(secret->constData(), secret->size(), "text/plain");
                const gboolean stored = secret_service_store_sync(secrets, schema(), attributes,
                    SECRET_COLLECTION_DEFAULT, account.constData(), value, nullptr, error);
                secret_value_unref(value);
                g_hash_table_unref(attributes);
                return status(stored ? Status::Ok : Status::Failed);
            });
            secret->fill('\0');
            return outcome;
        }),
            nullptr, errorMessage);
    }

    Status remove(const QString &key, QString *errorMessage) override
    {
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        return answer(bounded([account, service] {
            return withService([&](SecretService *secrets, GError **error) {
                GHashTable *attributes = attributesOf(service, account);
                const gboolean removed = secret_service_clear_sync(secrets, matching(), attributes, nullptr, error);
                g_hash_table_unref(attributes);
                return status(removed ? Status::Ok : Status::NotFound);
            });
        }),
            nullptr, errorMessage);
    }

    Status contains(const QString &key, QString *errorMessage) override
    {
        const QByteArray account = key.toUtf8();
        const QByteArray service = Keychain::serviceName().toUtf8();
        const Outcome outcome = bounded([account, service] {
            return withService([&](SecretService *secrets, GError **error) {
                // Without SECRET_SEARCH_UNLOCK and SECRET_SEARCH_LOAD_SECRETS: no prompt, no
                // secret; locked items are found as well.
                GHashTable *attributes = attributesOf(service, account);
                GList *items
                    = secret_service_search_sync(secrets, matching(), attributes, SECRET_SEARCH_NONE, nullptr, error);
                g_hash_table_unref(attributes);
                const bool found = items != nullptr;
                g_list_free_full(items, g_object_unref);
                return status(found ? Status::Ok : Status::NotFound);
            });
        });
        // Asked often (menus, the settings pane): the reason without a log line each time.
        if (errorMessage)
            *errorMessage = outcome.message;
        return outcome.status;
    }
};

std::atomic<KeychainBackend *> g_backend { nullptr };

// What this process knows of the items of a blocking backend, and the checks under way.
struct StoredCache
{
    std::mutex mutex;
    QHash<QString, Keychain::Stored> known;
    QHash<QString, QString> reasons; // of the keys known as Unavailable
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
    }
    std::deque<std::function<void()>> takeAll()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_jobs, {});
    }

private:
    std::mutex m_mutex;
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

// reason goes with Unavailable. endsCheck: the answer of a check, whose end is recorded in the
// same step (a question in between would find neither and ask again).
void remember(const QString &key, Keychain::Stored state, const QString &reason = {}, bool endsCheck = false)
{
    const bool blocks = Keychain::backend()->blocks();
    StoredCache &cache = storedCache();
    {
        std::lock_guard lock(cache.mutex);
        if (endsCheck)
            cache.checking.remove(key);
        if (!blocks)
            return;
        if (state == Keychain::Stored::Unavailable)
            cache.reasons.insert(key, reason);
        else
            cache.reasons.remove(key);
        if (cache.known.value(key, Keychain::Stored::Unknown) == state)
            return;
        cache.known.insert(key, state);
    }
    // Always queued: a caller that reads stored() while updating is not re-entered.
    postToMainThread([key] { Q_EMIT mainNotifier()->storedChanged(key); });
}

// The threads of a blocking backend. Calls on one key run in the order made, synchronous and
// asynchronous ones alike; a call waits only for the calls made before it on any of its keys, so
// that one waiting on a prompt holds up no other key. At most kWorkers calls run at once. The
// threads live to the end of the process: a call may still wait on the service then.
class Dispatcher
{
public:
    static constexpr int kWorkers = 4;

    void post(const QStringList &keys, std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back({ keys, std::move(job) });
            if (m_idle == 0 && m_threads < kWorkers) {
                ++m_threads;
                QThread *thread = QThread::create([this] { work(); });
                thread->setObjectName(QStringLiteral("Keychain"));
                thread->start();
            }
        }
        m_changed.notify_all();
    }
    static bool onWorker() { return t_worker; }

private:
    struct Job
    {
        QStringList keys;
        std::function<void()> run;
    };

    // The first pending job none of whose keys a running job or an earlier pending job holds.
    std::optional<Job> takeRunnable()
    {
        QSet<QString> held = m_running;
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            const bool free = std::none_of(
                it->keys.cbegin(), it->keys.cend(), [&](const QString &key) { return held.contains(key); });
            if (free) {
                Job job = std::move(*it);
                m_pending.erase(it);
                return job;
            }
            for (const QString &key : std::as_const(it->keys))
                held.insert(key);
        }
        return std::nullopt;
    }

    void work()
    {
        t_worker = true;
        std::unique_lock lock(m_mutex);
        for (;;) {
            std::optional<Job> job;
            ++m_idle;
            m_changed.wait(lock, [&] { return (job = takeRunnable()).has_value(); });
            --m_idle;
            const QStringList keys = job->keys;
            for (const QString &key : keys)
                m_running.insert(key);
            lock.unlock();
            job->run();
            job.reset();
            lock.lock();
            for (const QString &key : keys)
                m_running.remove(key);
            m_changed.notify_all();
        }
    }

    static thread_local bool t_worker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_pending;
    QSet<QString> m_running;
    int m_threads = 0;
    int m_idle = 0;
};

thread_local bool Dispatcher::t_worker = false;

Dispatcher &dispatcher()
{
    static Dispatcher *d = new Dispatcher;
    return *d;
}

// Runs call on a keychain thread (after the calls made before it on its keys) unless the
// backend answers at once or this is a keychain thread already.
Keychain::Result onKeychainThread(const QStringList &keys, const std::function<Keychain::Result()> &call)
{
    if (!Keychain::backend()->blocks() || Dispatcher::onWorker())
        return call();
    std::promise<Keychain::Result> promise;
    std::future<Keychain::Result> result = promise.get_future();
    dispatcher().post(keys, [&call, &promise] { promise.set_value(call()); });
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

void Keychain::setTimeLimits(std::chrono::milliseconds answer, std::chrono::milliseconds prompt)
{
    g_answerLimitMs.store(answer.count());
    g_promptLimitMs.store(prompt.count());
    watch().changed.notify_all();
}

std::atomic<qint64> &Keychain::s_answerLimitMs = g_answerLimitMs;
std::atomic<qint64> &Keychain::s_promptLimitMs = g_promptLimitMs;

void Keychain::setBackend(KeychainBackend *backend)
{
    g_backend.store(backend);
    StoredCache &cache = storedCache();
    std::lock_guard lock(cache.mutex);
    cache.known.clear();
    cache.reasons.clear();
}

KeychainBackend *Keychain::backend()
{
    KeychainBackend *b = g_backend.load();
    return b ? b : &secretService();
}

Keychain::Result Keychain::password(const QString &key)
{
    return onKeychainThread({ key }, [key] {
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
    return onKeychainThread({ key }, [key, password] {
        Result r;
        r.status = backend()->store(key, password, &r.errorMessage);
        if (r.ok())
            remember(key, Stored::Yes);
        return r;
    });
}

Keychain::Result Keychain::deletePassword(const QString &key)
{
    return onKeychainThread({ key }, [key] {
        Result r;
        r.status = backend()->remove(key, &r.errorMessage);
        if (r.status == Status::Ok || r.status == Status::NotFound)
            remember(key, Stored::No);
        return r;
    });
}

Keychain::Result Keychain::movePassword(const QString &oldKey, const QString &newKey)
{
    return onKeychainThread({ oldKey, newKey }, [&] { return moveOnKeychainThread(oldKey, newKey); });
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

void Keychain::runAsync(const QStringList &keys, std::function<Result()> job, QObject *context, Completion done)
{
    QPointer<QObject> guard(context);
    const bool withContext = context != nullptr;
    if (!backend()->blocks()) {
        deliver(withContext, guard, done, job());
        return;
    }
    dispatcher().post(keys, [job = std::move(job), withContext, guard, done = std::move(done)] {
        const Result result = job();
        postToMainThread([withContext, guard, done, result] { deliver(withContext, guard, done, result); });
    });
}

void Keychain::passwordAsync(const QString &key, QObject *context, Completion done)
{
    runAsync({ key }, [key] { return password(key); }, context, std::move(done));
}

void Keychain::setPasswordAsync(const QString &key, const QString &password, QObject *context, Completion done)
{
    runAsync({ key }, [key, password] { return setPassword(key, password); }, context, std::move(done));
}

void Keychain::deletePasswordAsync(const QString &key, QObject *context, Completion done)
{
    runAsync({ key }, [key] { return deletePassword(key); }, context, std::move(done));
}

Keychain::Stored Keychain::stored(const QString &key, QString *reason)
{
    KeychainBackend *b = backend();
    if (!b->blocks()) {
        QString why;
        const Status status = b->contains(key, &why);
        if (status == Status::Ok || status == Status::NotFound)
            return status == Status::Ok ? Stored::Yes : Stored::No;
        if (reason)
            *reason = why;
        return Stored::Unavailable;
    }
    StoredCache &cache = storedCache();
    Stored known = Stored::Unknown;
    {
        std::lock_guard lock(cache.mutex);
        if (const auto it = cache.known.constFind(key); it != cache.known.constEnd())
            known = it.value();
        if (known == Stored::Unavailable && reason)
            *reason = cache.reasons.value(key);
        // What could not be told is asked again, one check at a time.
        if ((known != Stored::Unknown && known != Stored::Unavailable) || cache.checking.contains(key))
            return known;
        cache.checking.insert(key);
    }
    dispatcher().post({ key }, [key] {
        QString why;
        const Status status = backend()->contains(key, &why);
        if (status == Status::Ok || status == Status::NotFound)
            remember(key, status == Status::Ok ? Stored::Yes : Stored::No, {}, true);
        else
            remember(key, Stored::Unavailable, why.isEmpty() ? kNoAnswer : why, true);
    });
    return known;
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
