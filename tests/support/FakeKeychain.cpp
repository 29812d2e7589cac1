#include "FakeKeychain.h"

#include "KeychainTestAccess.h"

namespace {
const QString kUnavailable = QStringLiteral("The name org.freedesktop.secrets was not provided by any .service files");
}

FakeKeychain::FakeKeychain()
{
    KeychainTestAccess::setBackendForTesting(this);
}

FakeKeychain::~FakeKeychain()
{
    if (Keychain::backend() == this)
        KeychainTestAccess::setBackendForTesting(nullptr);
}

KeychainBackend::Status FakeKeychain::lookup(const QString &key, QString *password, QString *error)
{
    ++m_lookups;
    if (m_unavailable) {
        if (error)
            *error = kUnavailable;
        return Status::Unavailable;
    }
    const auto it = m_items.constFind(key);
    if (it == m_items.constEnd())
        return Status::NotFound;
    if (password)
        *password = it.value();
    return Status::Ok;
}

KeychainBackend::Status FakeKeychain::store(const QString &key, const QString &password, QString *error)
{
    if (m_unavailable) {
        if (error)
            *error = kUnavailable;
        return Status::Unavailable;
    }
    if (m_storeFails) {
        if (error)
            *error = QStringLiteral("write refused");
        return Status::Failed;
    }
    ++m_stores;
    m_items.insert(key, m_storeCorrupts ? password + QStringLiteral("#") : password);
    return Status::Ok;
}

KeychainBackend::Status FakeKeychain::remove(const QString &key, QString *error)
{
    if (m_unavailable) {
        if (error)
            *error = kUnavailable;
        return Status::Unavailable;
    }
    ++m_removes;
    return m_items.remove(key) ? Status::Ok : Status::NotFound;
}

KeychainBackend::Status FakeKeychain::contains(const QString &key, QString *error)
{
    if (m_unavailable) {
        if (error)
            *error = kUnavailable;
        return Status::Unavailable;
    }
    return m_items.contains(key) ? Status::Ok : Status::NotFound;
}
