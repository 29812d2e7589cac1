#pragma once

#include <QObject>

#include <memory>

struct AvahiClient;
class QtAvahiPoll;

// The process's one connection to the avahi daemon, on the main thread. Without a daemon it
// says so in the log once and waits for one; when the daemon goes away and comes back, the
// connection is made again and running() tells the browsers to start over.
class AvahiConnection : public QObject
{
    Q_OBJECT

public:
    static AvahiConnection *instance();
    ~AvahiConnection() override;

    // Connects on first use.
    void ensureStarted();
    // The client while the daemon serves it, else nullptr.
    AvahiClient *client() const { return m_running ? m_client : nullptr; }
    bool isRunning() const { return m_running; }
    // No daemon answered the last attempt; browsing waits for one.
    bool isAbsent() const { return m_absent; }

Q_SIGNALS:
    // The daemon serves the client: make browsers.
    void running();
    // The daemon went away: browsers made on the client are freed by their owners now.
    void lost();
    // isAbsent() changed.
    void absenceChanged(bool absent);

private:
    AvahiConnection();
    void connectClient();
    void replaceClient();
    void stateChanged(AvahiClient *client, int state);
    void logAbsent(const QString &detail);

    std::unique_ptr<QtAvahiPoll> m_poll;
    AvahiClient *m_client = nullptr;
    bool m_running = false;
    bool m_absenceLogged = false;
    bool m_absent = false;
    bool m_replacing = false;
};
