#include "CrashReporter.h"

#include "platform/HXLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// Everything the handler needs is prepared before a crash: no allocation in the handler.
char g_folder[1024];
char g_header[512];
size_t g_headerLength = 0;
stack_t g_altStack;
constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

size_t appendText(char *buffer, size_t at, size_t size, const char *text)
{
    while (*text && at + 1 < size)
        buffer[at++] = *text++;
    buffer[at] = '\0';
    return at;
}

size_t appendNumber(char *buffer, size_t at, size_t size, unsigned long long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n > 0 && at + 1 < size)
        buffer[at++] = digits[--n];
    buffer[at] = '\0';
    return at;
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n <= 0)
            return;
        data += n;
        length -= size_t(n);
    }
}

void crashHandler(int sig)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    char path[1200];
    size_t at = appendText(path, 0, sizeof path, g_folder);
    at = appendText(path, at, sizeof path, "/");
    at = appendNumber(path, at, sizeof path, (unsigned long long)ts.tv_sec);
    at = appendText(path, at, sizeof path, "-");
    at = appendNumber(path, at, sizeof path, (unsigned long long)::getpid());
    appendText(path, at, sizeof path, ".crash");

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[160];
        size_t n = appendText(line, 0, sizeof line, "Signal: ");
        n = appendNumber(line, n, sizeof line, (unsigned long long)sig);
        n = appendText(line, n, sizeof line, " (");
        n = appendText(line, n, sizeof line, signalName(sig));
        n = appendText(line, n, sizeof line, ")\nTime: ");
        n = appendNumber(line, n, sizeof line, (unsigned long long)ts.tv_sec);
        n = appendText(line, n, sizeof line, "\nProcess: ");
        n = appendNumber(line, n, sizeof line, (unsigned long long)::getpid());
        n = appendText(line, n, sizeof line, "\nBacktrace:\n");
        writeAll(fd, g_header, g_headerLength);
        writeAll(fd, line, n);
        void *frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // Let the default action end the process (and make a core file where enabled).
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

CrashReporter *CrashReporter::instance()
{
    static CrashReporter *reporter = new CrashReporter;
    return reporter;
}

QString CrashReporter::defaultReportsFolder()
{
    return HXLog::dataFolder() + QStringLiteral("/Crash Reports");
}

void CrashReporter::installSignalHandlers(const QString &reportsFolder, const QString &appIdentifier)
{
    QDir().mkpath(reportsFolder);
    const QByteArray folder = QFile::encodeName(reportsFolder);
    std::strncpy(g_folder, folder.constData(), sizeof g_folder - 1);
    const QByteArray header = QStringLiteral("Halvexo %1 (%2)\nInstallation: %3\n")
                                  .arg(QStringLiteral(HALVEXO_VERSION), QSysInfo::prettyProductName(), appIdentifier)
                                  .toUtf8();
    g_headerLength = size_t(std::min<qsizetype>(header.size(), sizeof g_header));
    std::memcpy(g_header, header.constData(), g_headerLength);

    // backtrace() loads its unwinder on first use, which may allocate: do that now.
    void *warm[2];
    backtrace(warm, 2);

    // An alternate stack so that a stack overflow can still be reported.
    if (!g_altStack.ss_sp) {
        g_altStack.ss_size = std::max<size_t>(SIGSTKSZ, 65536);
        g_altStack.ss_sp = ::malloc(g_altStack.ss_size);
        g_altStack.ss_flags = 0;
        sigaltstack(&g_altStack, nullptr);
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = crashHandler;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &action, nullptr);
}

void CrashReporter::start(const QString &appIdentifier, const QString &reportsFolder)
{
    m_reportsFolder = reportsFolder;
    installSignalHandlers(reportsFolder, appIdentifier);
    m_started = true;
    processPendingReports();
}

QStringList CrashReporter::pendingReports() const
{
    QStringList out;
    if (m_reportsFolder.isEmpty())
        return out;
    const QDir dir(m_reportsFolder);
    for (const QString &name : dir.entryList({ QStringLiteral("*.crash") }, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

void CrashReporter::processPendingReports()
{
    const QStringList reports = pendingReports();
    if (reports.isEmpty())
        return;
    const Decision decision = m_confirmation ? m_confirmation(reports) : Decision::Discard;
    if (decision == Decision::Later)
        return;
    const bool keep = decision == Decision::Keep;
    for (const QString &report : reports) {
        if (!keep) {
            QFile::remove(report);
            continue;
        }
        QString error;
        if (keepReport(report, &error)) {
            if (m_delegate)
                m_delegate->crashReporterDidSucceedSending(report);
        } else {
            hxLog(QStringLiteral("WARNING: could not keep the crash report ") + report + QStringLiteral(": ") + error);
            if (m_delegate)
                m_delegate->crashReporterDidFailSending(report, error);
        }
    }
}

bool CrashReporter::keepReport(const QString &reportPath, QString *error)
{
    const QString keptFolder = m_reportsFolder + QStringLiteral("/Kept");
    if (!QDir().mkpath(keptFolder)) {
        *error = QStringLiteral("cannot make ") + keptFolder;
        return false;
    }
    const QString base = QFileInfo(reportPath).completeBaseName();
    const QString target = keptFolder + QLatin1Char('/') + base + QStringLiteral(".txt");
    const QList<CrashAttachment> attachments
        = m_delegate ? m_delegate->attachmentsForCrashReport(reportPath) : QList<CrashAttachment>();
    for (const CrashAttachment &attachment : attachments) {
        const QString name = QFileInfo(attachment.fileName).fileName(); // no folders from outside
        QFile file(keptFolder + QLatin1Char('/') + base + QLatin1Char('-') + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(attachment.text.toUtf8()) < 0) {
            *error = file.errorString();
            return false;
        }
    }
    QFile::remove(target);
    if (!QFile::rename(reportPath, target)) {
        *error = QStringLiteral("cannot move the report to ") + target;
        return false;
    }
    if (!m_userName.isEmpty() || !m_userEmail.isEmpty()) {
        QFile file(target);
        const QByteArray sender
            = (QStringLiteral("User: ") + m_userName + QStringLiteral("\nE-mail: ") + m_userEmail + QLatin1Char('\n'))
                  .toUtf8();
        if (!file.open(QIODevice::Append) || file.write(sender) < 0) {
            *error = file.errorString();
            return false;
        }
    }
    return true;
}
