#pragma once

// Windows of a started application on the private X server, as xdotool sees them.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

namespace xwindows {

// What a test that runs the built application on the private X server, in a network namespace
// of its own (nothing but loopback), lacks here; empty when nothing.
inline QByteArray missingSetup(const char *server)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return QByteArray("needs a private X server (") + server + ')';
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "needs xdotool";
    if (QProcess::execute(QStringLiteral("unshare"), { QStringLiteral("-n"), QStringLiteral("true") }) != 0)
        return "needs a network namespace of its own (unshare -n, root)";
    return {};
}

// xdotool's answer (trimmed), empty when it failed or did not end within the bound.
inline QByteArray xdotool(const QStringList &arguments, int timeoutMs = 30000)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs) || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished(5000);
        return {};
    }
    return tool.readAllStandardOutput().trimmed();
}

// The visible window of that exact title, once it is mapped (within `waitMs`), or empty. One
// xdotool waits for it: starting one every few milliseconds would take from the application
// and the X server the time they need on a loaded machine. A search that fails outright (a
// window destroyed while it walks the tree, as the welcome window closing) is asked again
// until the bound.
inline QByteArray visibleWindow(const QString &title, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        const QByteArray found
            = xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') },
                int(qMax<qint64>(deadline.remainingTime(), 1)))
                  .split('\n')
                  .first();
        if (!found.isEmpty() || deadline.hasExpired())
            return found;
        QTest::qWait(250);
    }
}

// Whether a window of that title is mapped now.
inline bool isVisible(const QString &title)
{
    return !xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QLatin1Char('^') + title + QLatin1Char('$') })
                .isEmpty();
}

// The titles of the windows mapped now, for a failure's message.
inline QByteArray visibleTitles()
{
    QByteArrayList titles;
    const QByteArray ids = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
        QStringLiteral(".") });
    for (const QByteArray &id : ids.split('\n'))
        if (!id.isEmpty())
            titles << '"' + xdotool({ QStringLiteral("getwindowname"), QString::fromLatin1(id) }) + '"';
    return "visible windows: " + titles.join(", ");
}

} // namespace xwindows
