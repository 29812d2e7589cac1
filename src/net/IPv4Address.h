#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// IPv4 address arithmetic on host-order integers and dotted decimal texts.
namespace ipv4 {

// Strict dotted decimal: four parts of 1 to 3 digits, each 0..255, nothing else.
std::optional<quint32> fromText(const QString &text);
QString toText(quint32 address);

// A mask is valid when its one bits are contiguous from the top (0.0.0.0 and
// 255.255.255.255 included).
bool isValidMask(quint32 mask);
bool isValidMask(const QString &text);
// 0..32 -> mask; other lengths give nullopt.
std::optional<quint32> maskFromPrefixLength(int prefixLength);
// The prefix length of a valid mask, else nullopt.
std::optional<int> prefixLengthFromMask(quint32 mask);

quint32 networkAddress(quint32 address, quint32 mask);
quint32 broadcastAddress(quint32 address, quint32 mask);

// A subnet: network address and mask.
struct Subnet
{
    quint32 network = 0;
    quint32 mask = 0;
    int prefixLength() const { return *prefixLengthFromMask(mask); }
    quint32 broadcast() const { return network | ~mask; }
    bool contains(quint32 address) const { return (address & mask) == network; }
    bool operator==(const Subnet &) const = default;
};
// The subnet of an address and a valid mask, else nullopt; also from texts.
std::optional<Subnet> subnet(quint32 address, quint32 mask);
std::optional<Subnet> subnet(const QString &address, const QString &mask);

} // namespace ipv4
