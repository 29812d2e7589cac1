#pragma once

#include "DFSSHHostKeyCheck.h"

#include <QString>

typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;

// The application's own known-hosts file (OpenSSH format). A server seen for the first time
// is recorded with its key (trust on first use); a server whose key differs from the one on
// record, in value or in type, is refused. Safe to use from several threads at once.
class DFSSHKnownHosts
{
public:
    // "known_hosts" in the data folder.
    static QString defaultFilePath();

    // Checks the host key of a started session for `host` and `port` against the file at
    // `filePath`, recording it when the server is new.
    static DFSSHHostKeyCheck check(LIBSSH2_SESSION *session, const QString &filePath, const QString &host, int port);

    // "SHA256:" and the unpadded base64 of the key's SHA-256 digest, as OpenSSH shows it.
    static QString fingerprint(const QByteArray &rawKey);
    // The name of the entry for host and port: "host", or "[host]:port" when not 22.
    static QString hostSpec(const QString &host, int port);
};
