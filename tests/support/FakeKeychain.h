#pragma once

#include "platform/Keychain.h"

#include <QMap>
#include <QString>

// An in-memory keychain for tests. Installs itself as the Keychain backend for its lifetime.
class FakeKeychain : public KeychainBackend
{
public:
    FakeKeychain();
    ~FakeKeychain() override;
    FakeKeychain(const FakeKeychain &) = delete;
    FakeKeychain &operator=(const FakeKeychain &) = delete;

    Status lookup(const QString &key, QString *password, QString *error) override;
    Status store(const QString &key, const QString &password, QString *error) override;
    Status remove(const QString &key, QString *error) override;
    Status contains(const QString &key, QString *error) override;
    bool blocks() const override { return false; }

    QMap<QString, QString> items() const { return m_items; }
    bool contains(const QString &key) const { return m_items.contains(key); }
    QString value(const QString &key) const { return m_items.value(key); }
    void insert(const QString &key, const QString &password) { m_items.insert(key, password); }

    // Every call fails as when no Secret Service answers.
    void setUnavailable(bool on) { m_unavailable = on; }
    // Writes fail (the service refuses) / write something else than given (a broken store).
    void setStoreFails(bool on) { m_storeFails = on; }
    void setStoreCorrupts(bool on) { m_storeCorrupts = on; }

    int lookupCount() const { return m_lookups; }
    int storeCount() const { return m_stores; }
    int removeCount() const { return m_removes; }

private:
    QMap<QString, QString> m_items;
    bool m_unavailable = false;
    bool m_storeFails = false;
    bool m_storeCorrupts = false;
    int m_lookups = 0;
    int m_stores = 0;
    int m_removes = 0;
};
