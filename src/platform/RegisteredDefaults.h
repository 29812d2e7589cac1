#pragma once

#include <QHash>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>
#include <utility>

class UserDefaults;

// The application's table of registered user defaults (112 keys) and the keys that the
// defaults controller's initial values leave out.
class RegisteredDefaults
{
public:
    // The whole table. mainScreenSize is the main screen's frame; the main window's default
    // position centres a 1200 x 700 window on it. userFullName fills "CrashUserName".
    static QVariantMap table(const QSizeF &mainScreenSize, const QString &userFullName);
    // The keys without an initial value: interface state and the flags of the store's rule
    // sets and repairs (a revert leaves them as they are).
    static QStringList keysLeftOutOfInitialValues();
    // The table less keysLeftOutOfInitialValues().
    static QVariantMap initialValues(const QVariantMap &table);
    // The range of every numeric key of the table (time-outs, intervals, ports, geometry,
    // choices); a value outside reads as the registered default.
    static QHash<QString, std::pair<double, double>> ranges();

    // Registers the table with `defaults` and sets its initial values, as every start does.
    static void install(
        UserDefaults *defaults, const QSizeF &mainScreenSize, const QString &userFullName = currentUserFullName());

    // The account's full name (the first field of the passwd comment), else its login name.
    static QString currentUserFullName();

    // Key of the application chosen for a service: the upper-case word followed by
    // "DefaultApplication" (e.g. "SSHDefaultApplication"). An empty value means the
    // desktop's default handler of the scheme.
    static QString defaultApplicationKey(const QString &serviceWord);
};
