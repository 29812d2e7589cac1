#include "SingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr quint32 kMagic = 0x48584f31; // "HXO1"
constexpr int kMaxMessageBytes = 1 << 20;

QByteArray encodeMessage(const QStringList &paths)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << kMagic << paths;
    QByteArray message;
    QDataStream framed(&message, QIODevice::WriteOnly);
    framed << quint32(body.size());
    message.append(body);
    return message;
}
} // namespace

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : socketPath)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // The lock is left to the end of the process: objects destroyed after this one (the
    // store) are still in use until then.
}

QString SingleInstance::lockPath() const
{
    QString path = m_socketPath;
    if (path.endsWith(QLatin1String(".socket")))
        path.chop(7);
    return path + QStringLiteral(".lock");
}

bool SingleInstance::tryLock()
{
    if (m_lockFd >= 0)
        return true;
    m_lockError = 0;
    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_lockError = errno;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_lockError = errno;
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

QString SingleInstance::lockErrorString() const
{
    return QStringLiteral("%1: %2").arg(lockPath(), QString::fromLocal8Bit(std::strerror(m_lockError)));
}

void SingleInstance::close()
{
    if (!m_server)
        return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
}

QString SingleInstance::defaultSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/Halvexo.socket");
    return QDir::tempPath() + QStringLiteral("/Halvexo-%1.socket").arg(::getuid());
}

SingleInstance::HandOver SingleInstance::handOverToRunningInstance(
    const QStringList &paths, int answerTimeoutMs, const std::function<bool()> &giveUp) const
{
    QStringList absolute;
    for (const QString &path : paths)
        absolute << QFileInfo(path).absoluteFilePath();
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // Without a listener the connection is refused at once.
    if (!socket.waitForConnected(qMin(answerTimeoutMs, 3000)))
        return HandOver::NotListening;
    socket.write(encodeMessage(absolute));
    // The running instance answers one byte once it has taken the message; it closes the
    // connection unanswered only when it quits.
    const QDeadlineTimer deadline(answerTimeoutMs);
    while (socket.bytesAvailable() < 1) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return HandOver::NotListening;
        if (deadline.hasExpired() || (giveUp && giveUp()))
            return HandOver::NoAnswer;
        socket.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
    }
    return socket.read(1) == "1" ? HandOver::Taken : HandOver::NotListening;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::listen()
{
    if (isListening())
        return true;
    if (!holdsLock() && !tryLock())
        return false; // another instance runs (or quits)
    {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(500))
            return false; // another instance answers
    }
    // Nobody answers: a socket file left by a crashed instance is stale.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket); });
            if (socket->bytesAvailable())
                readClient(socket);
        }
    });
    return true;
}

void SingleInstance::readClient(QLocalSocket *socket)
{
    if (socket->property("hxDone").toBool())
        return;
    QByteArray buffer = socket->property("hxBuffer").toByteArray() + socket->readAll();
    if (buffer.size() < 4) {
        socket->setProperty("hxBuffer", buffer);
        return;
    }
    quint32 size = 0;
    {
        QDataStream in(buffer.left(4));
        in >> size;
    }
    if (size > quint32(kMaxMessageBytes)) {
        socket->setProperty("hxDone", true);
        socket->abort();
        return;
    }
    if (buffer.size() < 4 + qsizetype(size)) {
        socket->setProperty("hxBuffer", buffer);
        return;
    }
    socket->setProperty("hxDone", true);
    socket->setProperty("hxBuffer", QVariant());
    QDataStream in(buffer.mid(4, size));
    quint32 magic = 0;
    QStringList paths;
    in >> magic >> paths;
    if (magic != kMagic || in.status() != QDataStream::Ok) {
        socket->abort();
        return;
    }
    socket->write("1");
    socket->flush();
    Q_EMIT filesReceived(paths);
}
