#pragma once

#include "DFSSHHostKeyCheck.h"

#include <QString>

typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;

// One SSH server with its credentials, and the connection a DFSSHConnector made to it.
// Owns the session and the socket: whatever is still open when it goes is released.
// Used by one thread at a time.
class DFSSHServer
{
public:
    DFSSHServer() = default;
    ~DFSSHServer();
    DFSSHServer(const DFSSHServer &) = delete;
    DFSSHServer &operator=(const DFSSHServer &) = delete;

    void setSSHHost(const QString &hostname, int port, const QString &user, const QString &key, const QString &keypub,
        const QString &password);

    QString hostname() const { return m_hostname; }
    void setHostname(const QString &hostname) { m_hostname = hostname; }
    int port() const { return m_port; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    QString key() const { return m_key; }
    QString keypub() const { return m_keypub; }

    bool connectionStatus() const { return m_connected; }
    void setConnected(bool connected) { m_connected = connected; }
    int sock() const { return m_sock; }
    void setSock(int sock) { m_sock = sock; }
    LIBSSH2_SESSION *session() const { return m_session; }
    void setSession(LIBSSH2_SESSION *session) { m_session = session; }

    // What the connector found out about the server's host key.
    const DFSSHHostKeyCheck &hostKeyCheck() const { return m_hostKeyCheck; }
    void setHostKeyCheck(const DFSSHHostKeyCheck &check) { m_hostKeyCheck = check; }

    // Frees the session (no disconnect message) and closes the socket.
    void release();

private:
    friend struct DFSSHServerTestAccess;
    QString m_hostname;
    int m_port = 0;
    QString m_username;
    QString m_password;
    QString m_key;
    QString m_keypub;
    bool m_connected = false;
    int m_sock = -1;
    LIBSSH2_SESSION *m_session = nullptr;
    DFSSHHostKeyCheck m_hostKeyCheck;
};
