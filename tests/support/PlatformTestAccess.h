#pragma once

#include "model/InterfaceInfoProvider.h"
#include "model/PublicIPAddressLookup.h"
#include "model/entities/AlertSound.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/WifiClient.h"
#include "net/lookup/NetBiosNameFinder.h"
#include "platform/Clock.h"
#include "platform/SmtpClient.h"

// The process-wide services tests put their own parts or limits in place of.

struct ClockTestAccess
{
    // Installs a source; nullptr restores the system source. Not owned.
    static void setSource(ClockSource *source) { Clock::s_source.store(source); }
};

struct WifiClientTestAccess
{
    // Installs a client; nullptr restores the system client. Not owned.
    static void setShared(WifiClient *client) { WifiClient::s_client.store(client); }
};

struct InterfaceInfoProviderTestAccess
{
    // nullptr restores the shared instance. Not owned.
    static void setInterfaceInfo(DDNetworkInterfaceInfo *info)
    {
        InterfaceInfoProvider::s_override = info;
        InterfaceInfoProvider::s_overridden = info != nullptr;
    }
};

struct PublicIPAddressLookupTestAccess
{
    // An empty URL restores the default.
    static void setEndpoint(const QUrl &url) { PublicIPAddressLookup::s_endpoint = url; }
    static void setTimeoutMs(int ms) { PublicIPAddressLookup::s_timeoutMs = ms; }
};

struct NetBiosNameFinderTestAccess
{
    static void setDeadlineMs(int ms) { NetBiosNameFinder::s_deadlineMs = ms; }
    static int deadlineMs() { return NetBiosNameFinder::s_deadlineMs; }
};

struct SmtpClientTestAccess
{
    // Certificates trusted by every client without a CA file of its own.
    static void setDefaultCaFile(const QString &path) { SmtpClient::s_defaultCaFile = path; }
};

struct AlertSoundTestAccess
{
    // Beeps so far in this process.
    static int beepCount() { return AlertSound::s_count.load(); }
};
