#include "GatewayMemory.h"

#include "platform/AtomicFile.h"
#include "platform/HXLog.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An entry learnt again moves to the front; the file is rewritten for that only when the entry
// had fallen this far back, so that two interfaces taking turns do not write it at every event.
constexpr int kFrontEntries = 32;
// Longest key kept: an interface name and two dotted addresses fit many times over.
constexpr int kMaxKeyLength = 128;

struct Memory
{
    QString path;
    QStringList order; // keys, most recently learnt first
    QHash<QString, QString> macs;
};

Memory &memory()
{
    static Memory m;
    return m;
}

bool isValidKey(const QString &key)
{
    if (key.isEmpty() || key.size() > kMaxKeyLength)
        return false;
    for (const QChar c : key) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace())
            return false;
    }
    return true;
}

// The file's bytes, at most kMaxFileBytes of them; *truncated when there was more. Only a
// regular file is read: a link, a pipe or a device in its place could point anywhere or block.
// *problem says why a file in place is not read; *folder when it is a folder, which no write
// can replace.
bool readBounded(const QString &path, QByteArray *bytes, bool *truncated, QString *problem, bool *folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        *problem = errno == ELOOP ? QStringLiteral("is a symbolic link") : QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *folder = S_ISDIR(st.st_mode);
        *problem = QStringLiteral("is not a regular file");
        return false;
    }
    bytes->resize(GatewayMemory::kMaxFileBytes + 1);
    qint64 total = 0;
    while (total < bytes->size()) {
        const ssize_t n = ::read(fd, bytes->data() + total, size_t(bytes->size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    *truncated = total > GatewayMemory::kMaxFileBytes;
    bytes->truncate(qMin(total, GatewayMemory::kMaxFileBytes));
    if (*truncated) {
        // The entries after the last whole line are left out with the rest.
        const qsizetype end = bytes->lastIndexOf('\n');
        bytes->truncate(end < 0 ? 0 : end + 1);
    }
    return true;
}

// One line of the file as key and MAC; false for a line that is none.
bool parseLine(QStringView line, bool keyValueForm, QString *key, QString *mac)
{
    if (keyValueForm) {
        // "eth0%7C198.18.0.2%7C198.18.0.1=02:18:00:00:00:01": the key as the settings file
        // escaped it, with "|" for "/".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return false;
        *key = QString::fromUtf8(QByteArray::fromPercentEncoding(line.first(eq).trimmed().toUtf8()))
                   .replace(QLatin1Char('|'), QLatin1Char('/'));
        *mac = GatewayMemory::normalizedMac(line.sliced(eq + 1).trimmed().toString());
    } else {
        const QList<QStringView> fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 2)
            return false;
        *key = fields.at(0).toString();
        *mac = GatewayMemory::normalizedMac(fields.at(1).toString());
    }
    return !mac->isNull() && isValidKey(*key);
}

void load(Memory &m)
{
    QByteArray bytes;
    bool truncated = false;
    QString problem;
    bool folder = false;
    if (!readBounded(m.path, &bytes, &truncated, &problem, &folder)) {
        if (folder)
            hxLog(QStringLiteral("WARNING: the remembered gateways file ") + m.path
                + QStringLiteral(" is a folder; it is not read, and gateways learnt in this run are not kept after "
                                 "it (move the folder away to keep them)"));
        else if (!problem.isEmpty())
            hxLog(QStringLiteral("WARNING: the remembered gateways file ") + m.path + QLatin1Char(' ') + problem
                + QStringLiteral("; it is not read and will be replaced"));
        return;
    }
    const QString text = QString::fromUtf8(bytes);
    int ignored = 0;
    bool keyValueForm = false;
    // No line is a comment: a key may start with any character ("#lab/..." for an interface "#lab").
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("[Gateways]")) {
            keyValueForm = true;
            continue;
        }
        QString key;
        QString mac;
        if (m.order.size() >= GatewayMemory::kMaxEntries || !parseLine(line, keyValueForm, &key, &mac)
            || m.macs.contains(key)) {
            ++ignored;
            continue;
        }
        m.order << key;
        m.macs.insert(key, mac);
    }
    if (ignored == 0 && !truncated)
        return;
    QStringList left;
    if (ignored > 0)
        left << QString::number(ignored)
                + (ignored == 1 ? QStringLiteral(" line that is") : QStringLiteral(" lines that are"))
                + QStringLiteral(" no entry or past the %1 kept").arg(GatewayMemory::kMaxEntries);
    if (truncated)
        left << QStringLiteral("everything past its first %1 bytes").arg(GatewayMemory::kMaxFileBytes);
    hxLog(QStringLiteral("WARNING: the remembered gateways file ") + m.path + QStringLiteral(" was read without ")
        + left.join(QStringLiteral(" and ")) + QStringLiteral("; %1 entries are kept").arg(m.order.size()));
}

void save(Memory &m)
{
    QByteArray bytes;
    for (const QString &key : std::as_const(m.order))
        bytes += key.toUtf8() + ' ' + m.macs.value(key).toLatin1() + '\n';
    QString error;
    if (!atomicfile::replace(m.path, bytes, &error))
        hxLog(QStringLiteral("WARNING: the remembered gateways file ") + m.path + QStringLiteral(" cannot be written: ")
            + error);
}

} // namespace

void GatewayMemory::setFilePath(const QString &path)
{
    Memory &m = memory();
    m.order.clear();
    m.macs.clear();
    m.path = path;
    if (!path.isEmpty())
        load(m);
}

QString GatewayMemory::recall(const QString &key)
{
    if (key.isEmpty())
        return QString();
    return memory().macs.value(key);
}

void GatewayMemory::remember(const QString &key, const QString &mac)
{
    Memory &m = memory();
    const QString normalized = normalizedMac(mac);
    if (m.path.isEmpty() || !isValidKey(key) || normalized.isNull())
        return;
    const qsizetype position = m.order.indexOf(key);
    const bool changed = m.macs.value(key) != normalized;
    if (position == 0 && !changed)
        return;
    if (position > 0)
        m.order.removeAt(position);
    if (position != 0)
        m.order.prepend(key);
    m.macs.insert(key, normalized);
    while (m.order.size() > kMaxEntries)
        m.macs.remove(m.order.takeLast());
    if (changed || position < 0 || position >= kFrontEntries)
        save(m);
}

void GatewayMemory::forget(const QString &key)
{
    Memory &m = memory();
    if (m.path.isEmpty() || !m.macs.remove(key))
        return;
    m.order.removeOne(key);
    save(m);
}

QString GatewayMemory::normalizedMac(const QString &text)
{
    // "xx:xx:xx:xx:xx:xx"
    if (text.size() != 17)
        return QString();
    for (int i = 0; i < 17; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        const bool ok = i % 3 == 2 ? u == ':' : hex;
        if (!ok)
            return QString();
    }
    const QString mac = text.toLower();
    return mac == QLatin1String("00:00:00:00:00:00") ? QString() : mac;
}
