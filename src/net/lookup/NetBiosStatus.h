#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The NetBIOS node status query (RFC 1002, 4.2.17-4.2.18): the request sent to UDP port 137 of
// one address, and what its response says. The unique <00> name of the response is the server
// name, the <00> group name the workgroup. Pure functions over bytes, so they can be fuzzed.
struct NetBiosStatus
{
    static constexpr quint16 port = 137;

    enum class Kind {
        NotUnderstood, // malformed: nothing to report
        NoName, // a negative response, or no unique <00> name
        Found,
        NoAnswer, // nothing came back (set by the finder, never parsed)
    };
    Kind kind = Kind::NotUnderstood;
    QString serverName;
    std::optional<QString> workgroup;

    // The 50-byte node status request for the wildcard name "*" with this transaction id.
    static QByteArray request(quint16 transactionId);
    // The transaction id of a datagram that is a response to a name query, or none (a request,
    // another operation, or fewer than 12 bytes).
    static std::optional<quint16> responseId(QByteArrayView datagram);
    // A node status response read.
    static NetBiosStatus parse(QByteArrayView datagram);
};
