#pragma once

#include <QString>

// Where passwords are kept. The production backend is the desktop's Secret Service
// (libsecret); tests install another one.
class KeychainBackend
{
public:
    enum class Status {
        Ok,
        NotFound, // no item under the key
        Unavailable, // no Secret Service answers (or it is locked and cannot be unlocked)
        Failed, // the service answered with an error
    };
    virtual ~KeychainBackend() = default;
    // On Ok, *password holds the password. *error gets a message on failure (never a password).
    virtual Status lookup(const QString &key, QString *password, QString *error) = 0;
    virtual Status store(const QString &key, const QString &password, QString *error) = 0;
    // Ok when an item was removed, NotFound when there was none.
    virtual Status remove(const QString &key, QString *error) = 0;
};

// Passwords kept by key text ("Halvexo SSH Password for admin at A4:83:E7:0A:1B:2C"), one
// password per key, in one item schema (service "Halvexo", account = the key text). There is
// no fallback store: when no Secret Service answers, every call fails and nothing is kept.
// Synchronous; call from the main thread.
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

    // The service attribute of every item.
    static QString serviceName();

    // Installs a backend (not owned); nullptr restores the Secret Service backend.
    static void setBackendForTesting(KeychainBackend *backend);
    static KeychainBackend *backend();
};
