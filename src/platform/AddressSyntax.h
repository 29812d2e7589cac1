#pragma once

#include <QString>

// The syntax of host names and addresses typed by a user or read from a file, checked on the
// whole text (a NUL or any other character outside printable ASCII never passes).
namespace AddressSyntax {

// An RFC 1123 host name (letters, digits, hyphens and underscores, labels of 1 to 63
// characters that neither start nor end with a hyphen, 253 characters at most, an optional
// final dot).
bool isHostName(const QString &name);

// The public address or domain of a scan: an IPv4 or IPv6 address, or a host name whose last
// label is not a number; never text that starts with "-".
bool isPublicAddress(const QString &text);

// Text a command could take for something other than one address: an option (it starts with
// "-", also after blanks) or more than one argument or line (a control character, NUL
// included). Text that is merely no address (a blank, a port, a non-ASCII name) is not.
bool couldChangeACommand(const QString &text);

} // namespace AddressSyntax
