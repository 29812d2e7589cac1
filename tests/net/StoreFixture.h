#pragma once

#include "DynamicStoreTestAccess.h"
#include "SignalRecorder.h"
#include "net/DynamicStore.h"

#include <QObject>
#include <QStringList>
#include <linux/if_arp.h>

// A hand-filled store with the keys the interface list reads, one interface at a time.
struct StoreFixture
{
    DynamicStore store;
    QStringList names;

    void publishNames()
    {
        store.setValue(DynamicStore::interfaceListKey(), { { QStringLiteral("Interfaces"), names } });
        store.setValue(DynamicStore::setupGlobalIPv4Key(), { { QStringLiteral("ServiceOrder"), names } });
    }

    void addInterface(const QString &name, bool active = true, int hardwareType = ARPHRD_ETHER,
        const QString &mac = QStringLiteral("02:18:00:00:00:02"), const QString &alias = QString())
    {
        QVariantMap setup { { QStringLiteral("DeviceName"), name } };
        if (!alias.isNull())
            setup.insert(QStringLiteral("UserDefinedName"), alias);
        store.setValue(DynamicStore::serviceSetupKey(name), setup);
        setLink(name, active, hardwareType, mac);
        if (!names.contains(name)) {
            names << name;
            publishNames();
        }
    }

    void setLink(const QString &name, bool active, int hardwareType = ARPHRD_ETHER,
        const QString &mac = QStringLiteral("02:18:00:00:00:02"))
    {
        QVariantMap link { { QStringLiteral("Active"), active }, { QStringLiteral("HardwareType"), hardwareType } };
        if (!mac.isNull())
            link.insert(QStringLiteral("HardwareAddress"), mac);
        store.setValue(DynamicStore::linkKey(name), link);
    }

    void setIPv4(const QString &name, const QString &address, const QString &mask = QStringLiteral("255.255.255.0"),
        const QString &broadcast = QString())
    {
        QVariantMap v { { QStringLiteral("Addresses"), QStringList { address } } };
        if (!mask.isNull())
            v.insert(QStringLiteral("SubnetMasks"), QStringList { mask });
        if (!broadcast.isNull())
            v.insert(QStringLiteral("BroadcastAddresses"), QStringList { broadcast });
        store.setValue(DynamicStore::ipv4Key(name), v);
    }

    // The service state of the interface; a null gateway leaves the router out.
    void setService(const QString &name, const QString &gateway = QString(), const QString &gatewayMac = QString())
    {
        QVariantMap v { { QStringLiteral("InterfaceName"), name } };
        if (!gateway.isNull())
            v.insert(QStringLiteral("ARPResolvedIPAddress"), gateway);
        if (!gatewayMac.isNull())
            v.insert(QStringLiteral("ARPResolvedHardwareAddress"), gatewayMac);
        store.setValue(DynamicStore::serviceStateKey(name), v);
    }

    void setGlobal(const QString &primary)
    {
        QVariantMap v;
        if (!primary.isNull())
            v.insert(QStringLiteral("PrimaryInterface"), primary);
        store.setValue(DynamicStore::globalIPv4Key(), v);
    }

    // A usable interface: link up, address, gateway with MAC.
    void addConnected(const QString &name, const QString &address, const QString &gateway, const QString &gatewayMac)
    {
        addInterface(name);
        setIPv4(name, address, QStringLiteral("255.255.255.0"),
            address.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".255"));
        setService(name, gateway, gatewayMac);
    }

    // eth0 (198.18.0.2) with its gateway, the primary interface.
    void addPrimaryConnected()
    {
        addConnected(QStringLiteral("eth0"), QStringLiteral("198.18.0.2"), QStringLiteral("198.18.0.1"),
            QStringLiteral("02:18:00:00:00:01"));
        setGlobal(QStringLiteral("eth0"));
    }

    // eth0 as above and eth1 (198.18.1.2) with a gateway of its own.
    void addTwoConnected()
    {
        addPrimaryConnected();
        addConnected(QStringLiteral("eth1"), QStringLiteral("198.18.1.2"), QStringLiteral("198.18.1.1"),
            QStringLiteral("02:18:00:00:01:01"));
    }

    void removeInterface(const QString &name)
    {
        for (const QString &key :
            { DynamicStore::linkKey(name), DynamicStore::ipv4Key(name), DynamicStore::serviceStateKey(name),
                DynamicStore::serviceSetupKey(name), DynamicStore::airportKey(name) })
            DynamicStoreTestAccess::removeValue(&store, key);
        names.removeAll(name);
        publishNames();
    }
};

// Records "will:key" / "did:key" announcements of an interface or the interface list.
template <typename T> void recordAnnouncements(T *object, EventLog &log)
{
    QObject::connect(
        object, &T::valueWillChange, object, [&log](const QString &k) { log.add(QStringLiteral("will:") + k); });
    QObject::connect(
        object, &T::valueChanged, object, [&log](const QString &k) { log.add(QStringLiteral("did:") + k); });
}
