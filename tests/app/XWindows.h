#pragma once

// Windows of a started application on the private X server, as xdotool sees them.

#include "Waits.h"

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
inline QByteArray xdotool(const QStringList &arguments, int timeoutMs = hx::test::waitMs(10000))
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(timeoutMs) || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished(hx::test::waitMs(5000));
        return {};
    }
    return tool.readAllStandardOutput().trimmed();
}

// What a search for the windows of `owner` (the started application: its _NET_WM_PID) with
// that exact title asks xdotool. A window of another process, one that has ended but whose
// windows the X server has not yet taken down on a loaded machine, is no answer.
inline QStringList searchOf(const QProcess &owner, const QString &title)
{
    return { QStringLiteral("--all"), QStringLiteral("--pid"), QString::number(owner.processId()),
        QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') };
}

// The visible window of `owner` of that exact title, once it is mapped (within `waitMs`), or
// empty; empty as soon as `owner` has ended. One xdotool waits for it: starting one every few
// milliseconds would take from the application and the X server the time they need on a
// loaded machine. A search that fails outright (a window destroyed while it walks the tree,
// as the welcome window closing) is asked again until the bound.
inline QByteArray visibleWindow(QProcess &owner, const QString &title, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"),
            QStringList { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible") }
                + searchOf(owner, title));
        while (!tool.waitForFinished(hx::test::waitMs(250))) {
            if (owner.state() == QProcess::NotRunning || owner.waitForFinished(0) || deadline.hasExpired()) {
                tool.kill();
                tool.waitForFinished(hx::test::waitMs(5000));
                return {};
            }
        }
        const QByteArray found = tool.exitCode() == 0 ? tool.readAllStandardOutput().trimmed().split('\n').first() : QByteArray();
        if (!found.isEmpty() || deadline.hasExpired() || owner.state() == QProcess::NotRunning)
            return found;
        QTest::qWait(hx::test::waitMs(250));
    }
}

// Whether a window of `owner` of that title is mapped now.
inline bool isVisible(const QProcess &owner, const QString &title)
{
    return !xdotool(QStringList { QStringLiteral("search"), QStringLiteral("--onlyvisible") } + searchOf(owner, title))
                .isEmpty();
}

// Makes the window the active one (keys then go to it), as the window manager (--wm) reports
// it; false when it is not within `waitMs`. A loaded window manager can take longer than one
// xdotool waits.
inline bool activate(const QByteArray &window, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(window) },
            int(qMax<qint64>(deadline.remainingTime(), 1)));
        if (xdotool({ QStringLiteral("getactivewindow") }) == window)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(hx::test::waitMs(250));
    }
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
