#pragma once

#include "DFSSHConnectionType.h"

#include <QString>

class DFSSHServer;

// Opens the TCP connection to a server, starts the SSH session in non-blocking mode, checks
// the server's host key against the known hosts and authenticates. Every step has a
// deadline, so a silent server cannot hold the caller. Every failure is a result and a log
// line; passwords are never logged.
class DFSSHConnector
{
public:
    struct Deadlines
    {
        double connect = 5.0; // TCP connection, seconds
        double handshake = 10.0; // SSH start-up
        double authentication = 10.0; // method list and the chosen method
    };

    // Host keys are checked against DFSSHKnownHosts::defaultFilePath().
    DFSSHConnector();
    explicit DFSSHConnector(const QString &knownHostsFile);

    void setDeadlines(const Deadlines &deadlines) { m_deadlines = deadlines; }
    Deadlines deadlines() const { return m_deadlines; }
    QString knownHostsFile() const { return m_knownHostsFile; }

    // Starts the session and tries one authentication method (the first of password,
    // keyboard-interactive and public key the type allows). True only when no session could
    // be started; whether the record can be used is its connectionStatus().
    bool connect(DFSSHServer &server, DFSSHConnectionType type);
    // Resolves the host name, connects, starts the session and checks the host key. On
    // failure the record holds no session and no socket.
    void connectInit(DFSSHServer &server);
    // 0 on success (the record is then connected), 1 when refused or timed out, -1 without a session.
    int connectPassword(DFSSHServer &server);
    int connectKeyboardInteractive(DFSSHServer &server);
    int connectPublicKey(DFSSHServer &server);
    // Sends the disconnect message and releases the connection. False (nothing done) when the
    // record was not connected.
    bool closeSSH(DFSSHServer &server);

private:
    Deadlines m_deadlines;
    QString m_knownHostsFile;
};
