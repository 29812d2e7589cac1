#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The host that offers a service instance.
struct BonjourHost
{
    QString hostname; // as resolved, ending in "." ("box.local.")
    QStringList ipAddresses; // IPv4 texts and upper-case IPv6 texts
    // Order of the last resolve that refreshed this record (higher is newer).
    quint64 refreshSerial = 0;
};

struct ServiceInstance
{
    bool isOnline = true;
    QDateTime lastActivity;
    QString name;
    BonjourHost device;
    std::optional<QMap<QString, QString>> txtRecordtxtDirectory;
    quint16 port = 0; // the service's port; 0 until resolved
};

// One service type of a domain.
struct Service
{
    QString domain; // "local."
    QString type; // "_ssh._tcp."
    QList<ServiceInstance> serviceInstances; // in order of first discovery

    // Equal by type and domain; ordered by domain.
    friend bool operator==(const Service &a, const Service &b) { return a.type == b.type && a.domain == b.domain; }
    friend bool operator<(const Service &a, const Service &b) { return a.domain < b.domain; }
};

inline size_t qHash(const Service &service, size_t seed = 0)
{
    return qHashMulti(seed, service.type, service.domain);
}
