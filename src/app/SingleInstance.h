#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

// Keeps one running Halvexo per user. The first start listens on a local socket in
// $XDG_RUNTIME_DIR; a later start hands its file arguments (or, without files, a request to
// show the main window) to it and ends.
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

    // Hands the paths (made absolute) to a running instance. True when one took them.
    bool sendToRunningInstance(const QStringList &paths, int timeoutMs = 3000) const;
    // Starts listening; false when another instance listens already or the socket cannot
    // be made.
    bool listen();
    bool isListening() const;

Q_SIGNALS:
    // A later start asked to open these files; empty: it asked to show the application.
    void filesReceived(const QStringList &paths);

private:
    void readClient(class QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
