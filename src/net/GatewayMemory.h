#pragma once

#include <QString>

// The gateway MACs learnt per interface, host address and gateway address, kept in a file
// across runs so that a cold neighbour table after a restart does not take the network for
// gone. What it recalls is a guess that the interface verifies before it is relied on.
// Main thread only. Without a file (tests, until the application sets one) it keeps nothing.
class GatewayMemory
{
public:
    // The file to keep the table in; an empty path turns the memory off.
    static void setFilePath(const QString &path);

    static QString recall(const QString &key);
    static void remember(const QString &key, const QString &mac);
    static void forget(const QString &key);
};
