#include "DFSSHServer.h"

#include <libssh2.h>
#include <sys/socket.h>
#include <unistd.h>

DFSSHServer::~DFSSHServer()
{
    release();
}

void DFSSHServer::setSSHHost(const QString &hostname, int port, const QString &user, const QString &key,
    const QString &keypub, const QString &password)
{
    m_hostname = hostname;
    m_port = port;
    m_username = user;
    m_key = key;
    m_keypub = keypub;
    m_password = password;
}

void DFSSHServer::release()
{
    if (m_session) {
        // With the socket shut down first, whatever the free still tries to send or read fails
        // at once, so a blocking free cannot wait on a silent server (nor report EAGAIN).
        if (m_sock >= 0)
            ::shutdown(m_sock, SHUT_RDWR);
        libssh2_session_set_blocking(m_session, 1);
        libssh2_session_free(m_session);
        m_session = nullptr;
    }
    if (m_sock >= 0) {
        ::close(m_sock);
        m_sock = -1;
    }
    m_connected = false;
}
