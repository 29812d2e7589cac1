#pragma once

#include <QString>
#include <QStringList>

// The sounds a rule can play, by name. The names are those of the sound files (less their
// extension) under "sounds" in the user's and the system's data folders: the event ids of
// the freedesktop sound themes ("bell", "complete", ...) and any sound file placed there.
// The classic names that rules from other systems store ("Glass", "Ping", ...) play the
// nearest theme event.
class SystemSounds
{
public:
    // The names, sorted with the plain text comparison, each once; read from the folders on
    // the first call and kept.
    static QStringList systemSounds();
    // Plays the sound of a name through SoundPlayer: a theme's event by its id, another file
    // by its path. False when no sound has that name or it did not start.
    static bool play(const QString &name);
    // The theme event a classic sound name plays, or a null text.
    static QString eventIdForClassicName(const QString &name);
    // Forgets the folders' list (tests that change the data folders).
    static void reset();
};
