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
#include <string_view>

namespace {

void describeApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Halvexo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Halvexo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HALVEXO_VERSION));
}

void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Finds, identifies and watches the hosts of your networks."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("files"), QStringLiteral("Backup files (.halvexo) to import."), QStringLiteral("[files...]"));
}

// --help and --version are answered (and the process ended) before anything reaches for the
// window system, so that they work on any terminal.
void answerHelpOrVersion(int argc, char *argv[])
{
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--")
            break;
        asked = argument == "-h" || argument == "-?" || argument == "--help" || argument == "--help-all"
            || argument == "-v" || argument == "--version";
    }
    if (!asked)
        return;
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    describeCommandLine(parser);
    // Options of the window system (-platform ...) are not known here; they do not matter.
    parser.parse(core.arguments());
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    parser.showHelp(0); // both end the process
}

// A start that cannot go on says why, on the terminal and in an alert, and ends.
int refuseStart(const QString &message, const QString &informative)
{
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

int refuseInstanceLock(const SingleInstance &instance)
{
    return refuseStart(QStringLiteral("Halvexo cannot take its instance lock."),
        QStringLiteral("%1\n\nWhile Halvexo runs it holds this lock, so that one Halvexo at a time runs for you. %2")
            .arg(instance.lockErrorString(),
                StoreLock::adviceFor(instance.lockError(), QFileInfo(instance.lockPath()).absolutePath())));
}

} // namespace

int main(int argc, char *argv[])
{
    describeApplication();
    answerHelpOrVersion(argc, argv);
    catchTerminationSignals();
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("halvexo"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    describeCommandLine(parser);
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
        // A lock file that cannot be used at all will not mend by waiting.
        if (!instance.lockHeldByAnother())
            return refuseInstanceLock(instance);
        // An instance that no longer answers holds the lock: it is quitting (or starting).
        // Wait for it to end; never open the store beside it.
        std::fprintf(stderr, "halvexo: waiting for the running Halvexo to quit…\n");
        QDeadlineTimer deadline(120 * 1000);
        while (!instance.tryLock()) {
            if (!instance.lockHeldByAnother())
                return refuseInstanceLock(instance);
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
        return refuseStart(message, informative);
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
