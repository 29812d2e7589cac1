#pragma once

// The host list fixture with helpers that give hosts names, addresses and log lines.

#include "HostListFixture.h"
#include "model/entities/DNS.h"
#include "model/entities/IPv6.h"
#include "model/entities/Log.h"

struct InspectorFixture : HostListFixture
{
    IPv6 *addIPv6(Device *host, const QString &address)
    {
        auto *record = context->insert<IPv6>();
        record->setAddress(address);
        record->setHost(host);
        return record;
    }
    DNS *addDNS(Device *host, const QString &name)
    {
        auto *record = context->insert<DNS>();
        record->setName(name);
        record->setHost(host);
        return record;
    }
    Log *addLog(Device *host, const QString &message, const QDateTime &date)
    {
        auto *log = context->insert<Log>();
        log->setMessage(message);
        log->setDate(date);
        log->setHost(host);
        return log;
    }
    void selectHosts(const QList<Device *> &list)
    {
        processEvents();
        QList<ManagedObject *> objects;
        for (Device *d : list)
            objects << d;
        hosts->setSelectedObjects(objects);
        processEvents();
    }
};
