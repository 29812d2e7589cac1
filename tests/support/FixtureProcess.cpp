#include "FixtureProcess.h"

#include "Waits.h"

#include <QDeadlineTimer>
#include <QThread>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

FixtureProcess::~FixtureProcess() { stop(); }

bool FixtureProcess::start(const QString &program, const QStringList &args, const QString &readyText, int timeoutMs,
                           const QProcessEnvironment &env)
{
    stop();
    m_output.clear();
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setProcessEnvironment(env);
    m_process->start(program, args);
    if (!m_process->waitForStarted(hx::test::waitMs(timeoutMs)))
        return false;
    if (readyText.isEmpty())
        return true;
    QDeadlineTimer deadline(hx::test::waitMs(timeoutMs));
    while (!deadline.hasExpired()) {
        m_process->waitForReadyRead(hx::test::waitMs(50));
        m_output += m_process->readAll();
        if (m_output.contains(readyText.toUtf8()))
            return true;
        if (m_process->state() != QProcess::Running)
            return false;
    }
    return false;
}

void FixtureProcess::stop(int graceMs)
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(hx::test::waitMs(graceMs))) {
            m_process->kill();
            m_process->waitForFinished(hx::test::waitMs(graceMs));
        }
    }
    m_output += m_process->readAll();
    delete m_process;
    m_process = nullptr;
}

qint64 FixtureProcess::pid() const { return m_process ? m_process->processId() : 0; }

bool FixtureProcess::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString FixtureProcess::output() const
{
    if (m_process)
        m_output += m_process->readAll();
    return QString::fromLocal8Bit(m_output);
}

void FixtureProcess::stopPid(qint64 pid, int graceMs)
{
    if (pid <= 0)
        return;
    ::kill(pid_t(pid), SIGTERM);
    QDeadlineTimer deadline(hx::test::waitMs(graceMs));
    while (!deadline.hasExpired()) {
        if (::kill(pid_t(pid), 0) != 0)
            return;
        ::waitpid(pid_t(pid), nullptr, WNOHANG);
        QThread::msleep(20);
    }
    ::kill(pid_t(pid), SIGKILL);
    ::waitpid(pid_t(pid), nullptr, 0);
}
