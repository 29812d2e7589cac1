#include "app/AppDelegate.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM (logout, shutdown) and SIGINT end the application through its quit request, so
// the store is saved as on a quit from the menu.
void watchTerminationSignals(AppDelegate *delegate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, delegate, [delegate] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        delegate->terminate();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvexo"));
    QApplication::setOrganizationName(QStringLiteral("Halvexo"));
    QApplication::setApplicationVersion(QStringLiteral(HALVEXO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("halvexo"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Files given on the command line: the backup files the desktop asks us to open.
    const QStringList files = app.arguments().mid(1);

    // A running instance takes the files (or shows its window) and this start ends.
    SingleInstance instance;
    if (instance.sendToRunningInstance(files))
        return 0;
    const bool listening = instance.listen();

    AppDelegate delegate;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/halvexo.svg")));
    if (listening)
        delegate.acceptHandOverFrom(&instance);
    watchTerminationSignals(&delegate);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] {
        // A quit that did not come through the delegate (the session ending) still saves.
        if (!delegate.isTerminating()) {
            delegate.saveAction();
            delegate.applicationWillTerminate();
        }
    });

    delegate.applicationDidFinishLaunching();
    if (!files.isEmpty())
        delegate.applicationOpenFiles(files);
    return app.exec();
}
