#include "NetBiosNameFinder.h"

#include "NetBiosStatus.h"

#include "platform/MainThread.h"

#include <QProcess>
#include <QTimer>

#include <deque>

#include <arpa/inet.h>

namespace {

QString g_programPath = QStringLiteral("/usr/bin/nmblookup");
int g_deadlineMs = 3000;
constexpr qsizetype maxOutput = 64 * 1024;

struct LookUp
{
    QString address;
    QVariant deviceId;
    WeakDelegate<NetBiosNameFinderDelegate> delegate;
};

std::deque<LookUp> g_waiting;
int g_running = 0;

void report(const LookUp &lookUp, const QByteArray &output)
{
    const NetBiosStatus status = NetBiosStatus::parse(output);
    if (status.kind == NetBiosStatus::Kind::NotUnderstood)
        return;
    MainThread::post([lookUp, status] {
        NetBiosNameFinderDelegate *delegate = lookUp.delegate.get();
        if (!delegate)
            return;
        if (status.kind == NetBiosStatus::Kind::Found)
            delegate->didRespondWithServerName(status.serverName, status.workgroup, lookUp.deviceId);
        else
            delegate->didFailToRespondWithNetBiosNameToHostWithObjectID(lookUp.deviceId);
    });
}

void startNext();

void start(const LookUp &lookUp)
{
    ++g_running;
    auto *process = new QProcess;
    auto *output = new QByteArray;
    auto *deadline = new QTimer(process);
    auto done = std::make_shared<bool>(false);
    // The utility's complaints go to the application's log.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);

    auto end = [process, output, lookUp, done] {
        if (*done)
            return;
        *done = true;
        if (output->size() < maxOutput)
            output->append(process->readAllStandardOutput().left(maxOutput - output->size()));
        report(lookUp, *output);
        delete output;
        process->deleteLater();
        --g_running;
        startNext();
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, output] {
        const QByteArray chunk = process->readAllStandardOutput();
        if (output->size() < maxOutput)
            output->append(chunk.left(maxOutput - output->size()));
    });
    QObject::connect(process, &QProcess::finished, process, end);
    QObject::connect(process, &QProcess::errorOccurred, process, [end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end();
    });
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, process, [process] { process->kill(); });
    deadline->start(g_deadlineMs);
    process->start(g_programPath, { QStringLiteral("-A"), lookUp.address });
}

void startNext()
{
    while (g_running < NetBiosNameFinder::maxConcurrentLookUps && !g_waiting.empty()) {
        LookUp next = g_waiting.front();
        g_waiting.pop_front();
        start(next);
    }
}

} // namespace

void NetBiosNameFinder::findCorrespondingNameToAddress(const QString &address, const QVariant &deviceId)
{
    // Only a dotted IPv4 address reaches the utility's command line.
    in_addr parsed {};
    if (inet_pton(AF_INET, address.toLatin1().constData(), &parsed) != 1) {
        report({ address, deviceId, m_delegate }, {});
        return;
    }
    g_waiting.push_back({ address, deviceId, m_delegate });
    startNext();
}

void NetBiosNameFinder::setProgramPath(const QString &path)
{
    g_programPath = path;
}

QString NetBiosNameFinder::programPath()
{
    return g_programPath;
}

void NetBiosNameFinder::setDeadlineMs(int ms)
{
    g_deadlineMs = ms;
}

int NetBiosNameFinder::deadlineMs()
{
    return g_deadlineMs;
}
