#include "AvahiConnection.h"

#include "QtAvahiPoll.h"

#include "platform/HXLog.h"

#include <QTimer>

#include <utility>

#include <avahi-client/client.h>
#include <avahi-common/error.h>

namespace {

// Without a system bus avahi-client cannot wait for the daemon by itself.
constexpr int retryMs = 5000;

} // namespace

AvahiConnection *AvahiConnection::instance()
{
    static AvahiConnection *connection = new AvahiConnection;
    return connection;
}

AvahiConnection::AvahiConnection()
    : m_poll(std::make_unique<QtAvahiPoll>())
{
}

AvahiConnection::~AvahiConnection()
{
    if (m_client)
        avahi_client_free(m_client);
}

void AvahiConnection::ensureStarted()
{
    if (!m_client && !m_replacing)
        connectClient();
}

void AvahiConnection::connectClient()
{
    int error = 0;
    // The callback may run before avahi_client_new returns; it records the client itself.
    AvahiClientCallback callback = [](AvahiClient *c, AvahiClientState state, void *userdata) {
        static_cast<AvahiConnection *>(userdata)->stateChanged(c, int(state));
    };
    AvahiClient *client = avahi_client_new(m_poll->poll(), AVAHI_CLIENT_NO_FAIL, callback, this, &error);
    if (!client) {
        m_client = nullptr;
        logAbsent(QString::fromUtf8(avahi_strerror(error)));
        m_replacing = true;
        QTimer::singleShot(retryMs, this, [this] {
            m_replacing = false;
            connectClient();
        });
        return;
    }
    m_client = client;
}

void AvahiConnection::stateChanged(AvahiClient *client, int state)
{
    m_client = client;
    switch (state) {
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_COLLISION:
        if (!m_running) {
            m_running = true;
            m_absenceLogged = false;
            if (std::exchange(m_absent, false))
                Q_EMIT absenceChanged(false);
            Q_EMIT running();
        }
        break;
    case AVAHI_CLIENT_CONNECTING:
        if (m_running) {
            m_running = false;
            Q_EMIT lost();
        }
        logAbsent(QStringLiteral("waiting for it"));
        break;
    case AVAHI_CLIENT_FAILURE:
    default: {
        const QString reason = QString::fromUtf8(avahi_strerror(avahi_client_errno(client)));
        const bool wasRunning = m_running;
        if (m_running) {
            m_running = false;
            Q_EMIT lost();
        }
        logAbsent(reason);
        // A client fails for good when its daemon goes: a new one waits for the daemon's return.
        // It is freed outside its own callback; a client that fails without having run is
        // replaced only after a pause.
        if (!m_replacing) {
            m_replacing = true;
            QTimer::singleShot(wasRunning ? 0 : retryMs, this, &AvahiConnection::replaceClient);
        }
        break;
    }
    }
}

void AvahiConnection::replaceClient()
{
    m_replacing = false;
    if (m_client) {
        AvahiClient *old = m_client;
        m_client = nullptr;
        avahi_client_free(old);
    }
    connectClient();
}

void AvahiConnection::logAbsent(const QString &detail)
{
    if (!std::exchange(m_absent, true))
        Q_EMIT absenceChanged(true);
    if (m_absenceLogged)
        return;
    m_absenceLogged = true;
    hxLog(QStringLiteral("WARNING: #avahi - No avahi daemon answers, DNS-SD browsing is off until one does (")
        + detail + QStringLiteral(")"));
}
