#pragma once

// The model fixture with an in-memory keychain and the helpers of the host tests.

#include "FakeKeychain.h"
#include "ModelTestFixture.h"
#include "model/entities/Log.h"

#include <QDir>
#include <QSignalSpy>

struct HostStoreFixture : ModelTestFixture
{
    FakeKeychain keychain;

    Scan *newScan(ScanType type = ScanType::Custom, const QString &name = QStringLiteral("Lab"))
    {
        return makeScan(type, name);
    }

    Device *newHost(Scan *owner, const QString &ip = QString(), const QString &mac = QString())
    {
        return makeHost(owner, ip, mac);
    }

    // The host's change-log messages, oldest first.
    static QStringList logMessages(Device *host)
    {
        QList<Log *> entries = host->logs();
        std::stable_sort(entries.begin(), entries.end(), [](Log *a, Log *b) { return a->date() < b->date(); });
        QStringList out;
        for (Log *entry : entries)
            out << entry->message();
        return out;
    }

    // The keys a spy on ManagedObject::valueChanged recorded, in order.
    static QStringList changedKeys(const QSignalSpy &spy)
    {
        QStringList keys;
        for (const QList<QVariant> &args : spy)
            keys << args.at(0).toString();
        return keys;
    }

    static void setDefault(const QString &key, const QVariant &value)
    {
        UserDefaults::standard()->setObject(value, key);
    }
};
