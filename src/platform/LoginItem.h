#pragma once

#include <QString>

// Starting the application at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<id>.desktop. The entry is written through a temporary file and
// renamed into place, and removed as a whole, so a session never reads half an entry.
class LoginItem
{
public:
    // The desktop id of the login item.
    static QString helperIdentifier() { return QStringLiteral("com.tessivo.Halvexo-Helper"); }
    static QString autostartPath(const QString &id = helperIdentifier());
    static bool isEnabled(const QString &id = helperIdentifier());
    // Writes (enabled) or removes the entry; the entry starts `program` (the running
    // executable when empty). Removing an absent entry succeeds. False with *error on failure.
    static bool setEnabled(
        bool enabled, QString *error = nullptr, const QString &id = helperIdentifier(), const QString &program = {});
    // The desktop entry's text that starts `program`.
    static QByteArray desktopEntry(const QString &program);
};
