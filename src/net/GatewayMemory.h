#pragma once

#include <QString>

// The gateway MACs learnt per interface, host address and gateway address, kept in a file
// across runs so that a cold neighbour table after a restart does not take the network for
// gone. What it recalls is a guess that the interface verifies before it is relied on.
// Main thread only. Without a file (tests, until the application sets one) it keeps nothing.
//
// The file is plain text, one entry a line, most recently learnt first: the key, a blank and
// the MAC in lower case ("eth0/198.18.0.2/198.18.0.1 02:18:00:00:00:01"); no line is a
// comment, so a key is read back whatever it starts with ("#lab/..."). It is read strictly
// and bounded: only a regular file, at most kMaxFileBytes of it and kMaxEntries entries; any
// other line is left out with one log line for the whole file. An earlier file of
// "[Gateways]" key=value lines is read the same way and rewritten in this form at the next
// change. The file is replaced as a whole, never written through a link in its place; the
// temporary files of writes that were killed are removed by a later write. A folder in its
// place is left alone: the table is then kept for the run only.
class GatewayMemory
{
public:
    static constexpr int kMaxEntries = 256;
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    // The file to keep the table in; an empty path turns the memory off.
    static void setFilePath(const QString &path);

    static QString recall(const QString &key);
    // A MAC that is not six two-digit hexadecimal octets is not kept.
    static void remember(const QString &key, const QString &mac);
    static void forget(const QString &key);

    // "02:18:00:00:00:01" for six hexadecimal octets separated by colons in either case;
    // a null string for anything else, the all-zero address included.
    static QString normalizedMac(const QString &text);
};
