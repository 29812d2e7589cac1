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
#include <cstdlib>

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
    QCommandLineOption question(QStringLiteral("?")); // help, as elsewhere
    question.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(question);
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("files"), QStringLiteral("Backup files (.halvexo) to import."), QStringLiteral("[files...]"));
}

// The options QGuiApplication, QApplication and the xcb platform take for themselves (and
// remove before ours are read): with and without a value.
void acceptWindowSystemOptions(QCommandLineParser &parser)
{
    const auto hidden = [&](const char *name, bool withValue) {
        QCommandLineOption option(QString::fromLatin1(name));
        if (withValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    for (const char *name : { "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
             "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "visual", "style", "stylesheet",
             "qmljsdebugger" })
        hidden(name, true);
    for (const char *name : { "reverse", "testability", "dograb", "nograb", "widgetcount" })
        hidden(name, false);
}

// Reads the command line; an option we do not know ends the process with the error and the
// usage on standard error and exit code 2.
void readCommandLine(QCommandLineParser &parser, const QStringList &arguments)
{
    if (parser.parse(arguments))
        return;
    std::fprintf(stderr, "halvexo: %s\n\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
    std::exit(2);
}

// The command line is read, and --help, --version and errors answered (the process ended),
// before anything reaches for the window system, so that they work on any terminal.
void answerCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describeCommandLine(parser);
    acceptWindowSystemOptions(parser);
    // "-platform" is one option, as Qt reads it, not "-p -l -a ...".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const bool known = parser.parse(arguments);
    const bool asked = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))
        || parser.isSet(QStringLiteral("?")) || parser.isSet(QStringLiteral("version"));
    if (known && !asked)
        return;
    QCoreApplication core(argc, argv); // the usage names the program
    readCommandLine(parser, arguments);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    parser.showHelp(0); // both end the process
}

QtMessageHandler g_qtMessages = nullptr;

// Qt ends a start that reaches no window system with an abort, as a crash; this one says why
// and ends as a refused start does. Qt's own lines before (which display it tried) stay.
void refuseStartWithoutWindowSystem(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        if (g_qtMessages)
            g_qtMessages(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty() && wayland.isEmpty())
        std::fprintf(stderr, "halvexo: no display to open a window on: neither DISPLAY nor WAYLAND_DISPLAY is set. "
                             "Start Halvexo in a desktop session.\n");
    else
        std::fprintf(stderr, "halvexo: the display cannot be reached (DISPLAY=%s, WAYLAND_DISPLAY=%s).\n",
            display.constData(), wayland.constData());
    std::fflush(stderr);
    std::_Exit(1);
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
    answerCommandLine(argc, argv);
    catchTerminationSignals();
    g_qtMessages = qInstallMessageHandler(refuseStartWithoutWindowSystem);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_qtMessages);
    QApplication::setDesktopFileName(QStringLiteral("halvexo"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    describeCommandLine(parser);
    acceptWindowSystemOptions(parser);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    readCommandLine(parser, QCoreApplication::arguments());

    // Files given on the command line: the backup files the desktop asks us to open.
    QStringList files;
    for (const QString &argument : parser.positionalArguments()) {
        if (QFileInfo(argument).isFile())
            files << argument;
        else
            std::fprintf(stderr, "halvexo: %s: no such file\n", qPrintable(argument));
    }

    // A running instance takes the files (or shows its window) and this start ends. One that
    // has left the message unanswered may still act on it: it is not sent again.
    SingleInstance instance;
    const auto handedOver = [&instance, &files] {
        switch (instance.handOverToRunningInstance(files, SingleInstance::kAnswerTimeoutMs, terminationRequested)) {
        case SingleInstance::HandOver::Taken:
            return 0;
        case SingleInstance::HandOver::NoAnswer:
            if (terminationRequested())
                return 0;
            std::fprintf(stderr, "halvexo: another Halvexo is running and does not answer.\n");
            return 1;
        case SingleInstance::HandOver::NotListening:
            break;
        }
        return -1;
    };
    if (const int exitCode = handedOver(); exitCode >= 0)
        return exitCode;
    if (!instance.tryLock()) {
        // A lock file that cannot be used at all will not mend by waiting.
        if (!instance.lockHeldByAnother())
            return refuseInstanceLock(instance);
        // An instance that does not listen holds the lock: it is quitting (or starting). Wait
        // for it to end; never open the store beside it.
        std::fprintf(stderr, "halvexo: waiting for the running Halvexo to quit…\n");
        QDeadlineTimer deadline(120 * 1000);
        while (!instance.tryLock()) {
            if (!instance.lockHeldByAnother())
                return refuseInstanceLock(instance);
            if (terminationRequested())
                return 0;
            if (const int exitCode = handedOver(); exitCode >= 0)
                return exitCode;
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
    // A signal while the files' alerts were open ended their loops and decided the quit: the
    // application's own loop would never be told to end.
    if (delegate.isTerminating())
        return 0;
    return app.exec();
}
