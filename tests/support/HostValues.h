#pragma once

// A host's satellite values as plain lists, for comparisons in the engine's tests.

#include "model/entities/DNS.h"
#include "model/entities/Device.h"
#include "model/entities/Log.h"
#include "model/entities/Port.h"

#include <QStringList>
#include <algorithm>

inline QStringList dnsNames(Device *host)
{
    QStringList names;
    for (DNS *dns : host->dnsNames())
        names << dns->name().toString();
    names.sort();
    return names;
}

inline QList<int> portNumbers(Device *host)
{
    QList<int> numbers;
    for (Port *port : host->ports())
        numbers << port->number().toInt();
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

inline QStringList logMessages(Device *host)
{
    QStringList messages;
    for (Log *log : host->logs())
        messages << log->message();
    return messages;
}
