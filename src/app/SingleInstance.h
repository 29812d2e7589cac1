#pragma once

#include <QObject>
#include <QStringList>
#include <cerrno>
#include <functional>

class QLocalServer;

// Keeps one running Halvexo per user. The running instance holds a lock on
// "$XDG_RUNTIME_DIR/Halvexo.lock" for its whole life and listens on a local socket beside
// it; a later start hands its file arguments (or, without files, a request to show the main
// window) to it and ends. While the lock is held by an instance that no longer listens (it
// is quitting), a later start waits for it to end.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // socketPath empty: defaultSocketPath().
    explicit SingleInstance(const QString &socketPath = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/Halvexo.socket"; without a runtime folder, a per-user name in the
    // temporary folder.
    static QString defaultSocketPath();
    QString socketPath() const { return m_socketPath; }
    // The socket path with ".lock" in place of ".socket".
    QString lockPath() const;

    // Takes the instance lock without waiting; it is held until this process ends. True
    // when this process holds it.
    bool tryLock();
    bool holdsLock() const { return m_lockFd >= 0; }
    // After a failed tryLock(): whether another process holds the lock; otherwise the lock
    // file cannot be used at all, errno lockError() (lockErrorString() names file and cause).
    bool lockHeldByAnother() const { return m_lockError == EWOULDBLOCK; }
    int lockError() const { return m_lockError; }
    QString lockErrorString() const;

    // What became of a hand-over.
    enum class HandOver {
        Taken, // the running instance took the message
        NotListening, // nobody listens (none runs, or it starts or quits): nothing was delivered
        NoAnswer, // a listener left the message unanswered past the bound: it may still act on it
    };
    // Hands the paths (made absolute) to a running instance. The message is sent once: an
    // instance that is busy (a slow machine, a long task on its main thread) answers late, and
    // its answer is awaited as long as the connection stays up, within answerTimeoutMs or until
    // giveUp() holds (asked every second).
    HandOver handOverToRunningInstance(const QStringList &paths, int answerTimeoutMs = kAnswerTimeoutMs,
        const std::function<bool()> &giveUp = {}) const;
    static constexpr int kAnswerTimeoutMs = 120 * 1000;
    // Starts listening; false when another instance listens already or the socket cannot
    // be made.
    bool listen();
    bool isListening() const;
    // Stops listening (the application is quitting); the lock stays held.
    void close();

Q_SIGNALS:
    // A later start asked to open these files; empty: it asked to show the application.
    void filesReceived(const QStringList &paths);

private:
    void readClient(class QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    int m_lockFd = -1;
    int m_lockError = 0;
};
