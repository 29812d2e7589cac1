#include "LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString LoginItem::autostartPath(const QString &id)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") + id
        + QStringLiteral(".desktop");
}

bool LoginItem::isEnabled(const QString &id)
{
    return QFileInfo::exists(autostartPath(id));
}

QByteArray LoginItem::desktopEntry(const QString &program)
{
    // Exec quoting of the desktop entry format: the argument in double quotes with '"', '`',
    // '$' and '\' escaped by a backslash; then the string value escapes each backslash again.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.remove(u'\n').remove(u'\r');
    QByteArray text = "[Desktop Entry]\nType=Application\nName=Halvexo\nExec=\"";
    text += quoted.toUtf8();
    text += "\"\nIcon=halvexo\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

bool LoginItem::setEnabled(bool enabled, QString *error, const QString &id, const QString &program)
{
    const QString path = autostartPath(id);
    if (!enabled) {
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return true;
        QFile file(path);
        if (file.remove())
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    const QString exec = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntry(exec)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
