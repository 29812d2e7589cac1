#include "SystemSounds.h"

#include "SoundPlayer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <optional>

namespace {

struct SoundFile
{
    QString path;
    bool inTheme = false; // under sounds/<theme>/ of a theme with an index.theme
};

struct SoundList
{
    QStringList names;
    QHash<QString, SoundFile> files; // by name; the first folder wins
};

std::optional<SoundList> &cached()
{
    static std::optional<SoundList> list;
    return list;
}

bool isSoundFile(const QString &suffix)
{
    static const QStringList kinds { QStringLiteral("oga"), QStringLiteral("ogg"), QStringLiteral("wav") };
    return kinds.contains(suffix, Qt::CaseInsensitive);
}

const SoundList &soundList()
{
    std::optional<SoundList> &list = cached();
    if (list)
        return *list;
    list.emplace();
    // The user's data folder first, then the system's: the user's files win.
    for (const QString &dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QDir soundsDir(dataDir + QStringLiteral("/sounds"));
        if (!soundsDir.exists())
            continue;
        QDirIterator it(soundsDir.absolutePath(), QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (!isSoundFile(info.suffix()))
                continue;
            const QString name = info.completeBaseName();
            if (name.isEmpty() || list->files.contains(name))
                continue;
            const QString theme = soundsDir.relativeFilePath(info.absoluteFilePath()).section(QLatin1Char('/'), 0, 0);
            const bool inTheme = theme != info.fileName()
                && QFileInfo::exists(soundsDir.filePath(theme + QStringLiteral("/index.theme")));
            list->files.insert(name, { info.absoluteFilePath(), inTheme });
            list->names << name;
        }
    }
    std::sort(list->names.begin(), list->names.end(), [](const QString &a, const QString &b) { return a < b; });
    return *list;
}

} // namespace

QStringList SystemSounds::systemSounds() { return soundList().names; }

QString SystemSounds::eventIdForClassicName(const QString &name)
{
    static const QHash<QString, QString> kEvents {
        { QStringLiteral("Basso"), QStringLiteral("dialog-error") },
        { QStringLiteral("Blow"), QStringLiteral("message") },
        { QStringLiteral("Bottle"), QStringLiteral("message-new-instant") },
        { QStringLiteral("Frog"), QStringLiteral("window-attention") },
        { QStringLiteral("Funk"), QStringLiteral("dialog-warning") },
        { QStringLiteral("Glass"), QStringLiteral("complete") },
        { QStringLiteral("Hero"), QStringLiteral("service-login") },
        { QStringLiteral("Morse"), QStringLiteral("phone-outgoing-busy") },
        { QStringLiteral("Ping"), QStringLiteral("bell") },
        { QStringLiteral("Pop"), QStringLiteral("device-added") },
        { QStringLiteral("Purr"), QStringLiteral("dialog-information") },
        { QStringLiteral("Sosumi"), QStringLiteral("window-question") },
        { QStringLiteral("Submarine"), QStringLiteral("network-connectivity-lost") },
        { QStringLiteral("Tink"), QStringLiteral("audio-volume-change") },
    };
    return kEvents.value(name);
}

bool SystemSounds::play(const QString &name)
{
    if (name.isEmpty())
        return false;
    SoundPlayer *player = SoundPlayer::sharedInstance();
    const SoundList &list = soundList();
    const auto it = list.files.constFind(name);
    if (it != list.files.constEnd())
        return it->inTheme ? player->playEvent(name) : player->playFile(it->path);
    const QString event = eventIdForClassicName(name);
    return !event.isNull() && player->playEvent(event);
}

void SystemSounds::reset() { cached().reset(); }
