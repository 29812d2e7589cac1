#include "GatewayMemory.h"

#include <QHash>
#include <QSettings>
#include <memory>

namespace {

const QString kGroup = QStringLiteral("Gateways");

struct Memory
{
    std::unique_ptr<QSettings> file;
    QHash<QString, QString> entries;
};

Memory &memory()
{
    static Memory m;
    return m;
}

// QSettings keys may not hold "/" (a group separator) the way our keys do.
QString fileKey(const QString &key)
{
    QString out = key;
    return out.replace(QLatin1Char('/'), QLatin1Char('|'));
}

} // namespace

void GatewayMemory::setFilePath(const QString &path)
{
    Memory &m = memory();
    m.entries.clear();
    m.file.reset();
    if (path.isEmpty())
        return;
    m.file = std::make_unique<QSettings>(path, QSettings::IniFormat);
    m.file->beginGroup(kGroup);
    for (const QString &k : m.file->childKeys()) {
        QString key = k;
        key.replace(QLatin1Char('|'), QLatin1Char('/'));
        const QString mac = m.file->value(k).toString();
        if (!mac.isEmpty())
            m.entries.insert(key, mac);
    }
}

QString GatewayMemory::recall(const QString &key)
{
    if (key.isEmpty())
        return QString();
    return memory().entries.value(key);
}

void GatewayMemory::remember(const QString &key, const QString &mac)
{
    Memory &m = memory();
    if (!m.file || key.isEmpty() || mac.isEmpty() || m.entries.value(key) == mac)
        return;
    m.entries.insert(key, mac);
    m.file->setValue(fileKey(key), mac);
    m.file->sync();
}

void GatewayMemory::forget(const QString &key)
{
    Memory &m = memory();
    if (!m.file || !m.entries.remove(key))
        return;
    m.file->remove(fileKey(key));
    m.file->sync();
}
