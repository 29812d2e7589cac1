#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A helper process (sshd, an SMTP sink, dbus-daemon, ...) owned by a test: started with an
// argument list, optionally waited for until a line matching `readyText` appears on its
// output, and stopped (SIGTERM, then SIGKILL) on destruction.
class FixtureProcess
{
public:
    FixtureProcess() = default;
    ~FixtureProcess();
    FixtureProcess(const FixtureProcess &) = delete;
    FixtureProcess &operator=(const FixtureProcess &) = delete;

    bool start(const QString &program, const QStringList &args, const QString &readyText = {},
               int timeoutMs = 10000, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    void stop(int graceMs = 3000);
    qint64 pid() const;
    bool isRunning() const;
    QString output() const; // everything read so far (stdout and stderr merged)

    // Stops a process known only by pid (e.g. a daemon that wrote a pid file).
    static void stopPid(qint64 pid, int graceMs = 3000);

private:
    QProcess *m_process = nullptr;
    mutable QByteArray m_output;
};
