#include "ui/widgets/Alert.h"
#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/StoreLock.h"
#include "app/TerminationSignals.h"
#include "platform/HXLog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QIcon>
#include <QThread>
#include <cstdio>

int main(int argc, char *argv[])
{
    catchTerminationSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvexo"));
    QApplication::setOrganizationName(QStringLiteral("Halvexo"));
    QApplication::setApplicationVersion(QStringLiteral(HALVEXO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("halvexo"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Finds, identifies and watches the hosts of your networks."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Backup files (.halvexo) to import."),
        QStringLiteral("[files...]"));
    parser.process(app);

    // Files given on the command line: the backup files the desktop asks us to open.
    QStringList files;
    for (const QString &argument : parser.positionalArguments()) {
        if (QFileInfo(argument).isFile())
            files << argument;
        else
            std::fprintf(stderr, "halvexo: %s: no such file\n", qPrintable(argument));
    }

    // A running instance takes the files (or shows its window) and this start ends.
    SingleInstance instance;
    if (instance.sendToRunningInstance(files))
        return 0;
    if (!instance.tryLock()) {
        // An instance that no longer answers holds the lock: it is quitting (or starting).
        // Wait for it to end; never open the store beside it.
        std::fprintf(stderr, "halvexo: waiting for the running Halvexo to quit…\n");
        QDeadlineTimer deadline(120 * 1000);
        while (!instance.tryLock()) {
            if (terminationRequested())
                return 0;
            if (instance.sendToRunningInstance(files, 500))
                return 0;
            if (deadline.hasExpired()) {
                std::fprintf(stderr, "halvexo: another Halvexo is running and does not answer.\n");
                return 1;
            }
            QThread::msleep(200);
        }
    }
    if (terminationRequested())
        return 0;

    // The data folder belongs to one process, whichever session of the user runs it: a start
    // that finds it taken says so and ends without touching it.
    StoreLock storeLock(HXLog::dataFolder());
    if (!storeLock.tryLock()) {
        // Held by another, or not to be had at all (the folder or the lock file is unusable):
        // either way the store stays closed, as a second writer would lose data.
        const bool taken = storeLock.heldByAnother();
        const QString message = taken ? storeLock.refusalMessage() : storeLock.failureMessage();
        const QString informative = taken ? storeLock.refusalInformativeText() : storeLock.failureInformativeText();
        std::fprintf(stderr, "halvexo: %s %s\n", qPrintable(message), qPrintable(informative));
        QObject context;
        watchTerminationSignals(&context, [] { QCoreApplication::exit(1); });
        AlertRequest alert;
        alert.style = AlertRequest::Critical;
        alert.message = message;
        alert.informativeText = informative;
        alert.buttons = { QStringLiteral("Quit") };
        Alert::run(alert);
        return 1;
    }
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
    // A quit during start-up (a signal while an alert was open) has already cleaned up.
    if (delegate.isTerminating())
        return 0;
    if (!files.isEmpty())
        delegate.applicationOpenFiles(files);
    return app.exec();
}
