#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>

// Where passwords are kept. The production backend is the desktop's Secret Service
// (libsecret); tests install another one.
class KeychainBackend
{
public:
    enum class Status {
        Ok,
        NotFound, // no item under the key
        Unavailable, // no Secret Service answers (in time), or it stays locked (its unlock prompt dismissed)
        Failed, // the service answered with an error
    };
    virtual ~KeychainBackend() = default;
    // On Ok, *password holds the password; a locked item is unlocked through the desktop's prompt
    // first. *error gets a reason in the user's words on failure (never a password).
    virtual Status lookup(const QString &key, QString *password, QString *error) = 0;
    virtual Status store(const QString &key, const QString &password, QString *error) = 0;
    // Ok when an item was removed, NotFound when there was none.
    virtual Status remove(const QString &key, QString *error) = 0;
    // Ok when an item is stored under the key, locked or not, NotFound when none is; neither
    // unlocks the keyring nor reads the secret.
    virtual Status contains(const QString &key, QString *error) = 0;
    // False for a backend that answers at once: its calls run on the caller's thread and its
    // answers are not cached.
    virtual bool blocks() const { return true; }
};

// Announcements of the keychain, on the main thread.
class KeychainNotifier : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // Keychain::stored(key) may answer differently now.
    void storedChanged(const QString &key);
    // A password the user gave was not kept; message says why (never the password).
    void passwordNotSaved(const QString &key, const QString &message);
};

// Passwords kept by key text ("Halvexo SSH Password for admin at A4:83:E7:0A:1B:2C"), one
// password per key, in one item schema (service "Halvexo", account = the key text). There is
// no fallback store: when no Secret Service answers, every call fails and nothing is kept.
// Calls run on the keychain's threads: calls on one key in the order made, calls on other keys
// beside them, so that a call waiting on a keyring prompt holds up only its own key. A call
// the service does not answer within its time limit ends with the reason "the keyring did not
// answer". The synchronous calls wait for their turn and for the service: the main thread uses
// the asynchronous ones, and stored() to know whether a password is kept without reading it.
class Keychain
{
public:
    using Status = KeychainBackend::Status;

    struct Result
    {
        Status status = Status::Failed;
        QString password; // password(): the password on Ok
        QString errorMessage; // on failure; never holds a password
        bool ok() const { return status == Status::Ok; }
    };

    static Result password(const QString &key);
    static Result setPassword(const QString &key, const QString &password);
    // Ok when an item was deleted, NotFound when there was none.
    static Result deletePassword(const QString &key);
    // Moves the password from oldKey to newKey without a window where it is lost: writes the
    // new item, reads it back, and only then deletes the old one. NotFound when oldKey holds
    // nothing (nothing written). On any other failure the old item is kept; a new item that
    // did not read back right is removed again.
    static Result movePassword(const QString &oldKey, const QString &newKey);

    using Completion = std::function<void(const Result &)>;
    // Call done on context's thread once the call has run; nothing is called when context is
    // gone by then. A backend that does not block runs the call and done at once.
    static void passwordAsync(const QString &key, QObject *context, Completion done);
    static void setPasswordAsync(const QString &key, const QString &password, QObject *context, Completion done);
    static void deletePasswordAsync(const QString &key, QObject *context = nullptr, Completion done = {});
    // Any sequence of the synchronous calls on the given keys (and no others), run where the
    // asynchronous ones run, in order with the other calls on those keys.
    static void runAsync(const QStringList &keys, std::function<Result()> job, QObject *context, Completion done);

    enum class Stored {
        Unknown, // being checked
        Yes,
        No,
        Unavailable, // the keyring could not tell; *reason says why
    };
    // Whether a password is kept under the key, from what this process wrote and read; never
    // reads a secret or waits. Unknown starts a check in the background, and
    // notifier()->storedChanged(key) follows when the answer is in. When the keyring could not
    // answer, it is Unavailable, with the reason in the user's words; each later call asks again
    // in the background.
    static Stored stored(const QString &key, QString *reason = nullptr);
    static KeychainNotifier *notifier();
    // Tells the user (through notifier()) that the password for key was not kept.
    static void reportNotSaved(const QString &key, const Result &result);

    // The service attribute of every item.
    static QString serviceName();

    static KeychainBackend *backend();

private:
    friend struct KeychainTestAccess;
    // How long a call waits for the Secret Service: for an answer, and while one of its prompts
    // is open (the user may be typing the keyring's password). Waits under way take new ones.
    static void setTimeLimits(std::chrono::milliseconds answer, std::chrono::milliseconds prompt);
    static std::atomic<qint64> &s_answerLimitMs;
    static std::atomic<qint64> &s_promptLimitMs;
    // Puts a backend (not owned) in place of the Secret Service, nullptr restores it; forgets
    // what the last one answered.
    static void setBackend(KeychainBackend *backend);
    static Result moveOnKeychainThread(const QString &oldKey, const QString &newKey);
};
