// The whois tool of the network tools pane.

#include "HXWhoisToolController.h"

#include "HXNetworkToolsViewController.h"
#include "model/Localization.h"
#include "model/entities/Device.h"
#include "platform/HXLog.h"
#include "platform/UntrustedText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <utility>

namespace {

// Text with a run this long and no blank in it is wrapped anywhere: wrapping at word
// boundaries looks for the run's end again for every line, minutes of layout for a megabyte.
bool hasUnbreakableRun(const QString &text)
{
    constexpr qsizetype longestWord = 1024;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestWord)
            return true;
    }
    return false;
}

const QString kWhoIsToolResult = QStringLiteral("whoIsToolResult");
// The whois client reads no more than this; a larger answer is cut.
constexpr qint64 kWhoisOutputLimit = 1024 * 1024;
// Of its standard error, this much is read and this many lines are shown.
constexpr qint64 kWhoisErrorLimit = 4096;
constexpr int kWhoisErrorLines = 5;

bool isIPv4Literal(const QString &text)
{
    in_addr address {};
    return !text.isEmpty() && inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1
        && QString::fromLatin1(inet_ntoa(address)) == text;
}

} // namespace

HXWhoisToolController::~HXWhoisToolController()
{
    if (m_whoisProcess) {
        m_whoisProcess->disconnect(this);
        m_whoisProcess->kill();
        m_whoisProcess->waitForFinished(1000);
    }
}

Device *HXWhoisToolController::hostWithRunningNetworkTool() const
{
    return m_hostWithRunningNetworkTool.data();
}

HXWhoisToolController::WhoisProgram HXWhoisToolController::s_whoisProgram;

void HXWhoisToolController::buildPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_whoIsOutputTextField = new QPlainTextEdit(page);
    m_whoIsOutputTextField->setObjectName(QStringLiteral("whoIsOutputTextField"));
    m_whoIsOutputTextField->setReadOnly(true);
    m_whoIsOutputTextField->setPlaceholderText(hxLocalized("Click \"Start\" to start Whois."));
    m_whoIsOutputTextField->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wrapped to the pane: a failure reason or a long record is read without scrolling sideways.
    m_whoIsOutputTextField->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_whoIsOutputTextField->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(m_whoIsOutputTextField, 1);
    m_whoisClearButton = new QPushButton(hxLocalized("Clear"), page);
    m_whoisClearButton->setObjectName(QStringLiteral("whoisClearButton"));
    m_whoisClearButton->setEnabled(false);
    connect(m_whoisClearButton, &QPushButton::clicked, this, &HXWhoisToolController::clearWhoIsOutput);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_whoisClearButton);
    layout->addLayout(buttons);
}

QStringList HXWhoisToolController::observedHostKeys() const
{
    return { kWhoIsToolResult };
}

void HXWhoisToolController::updateControls(Device *host)
{
    const QString whois = host ? host->value(kWhoIsToolResult).toString() : QString();
    if (m_whoIsOutputTextField->toPlainText() != whois) {
        // The mode changes while the text that wants it is shown: the other is never laid out in it.
        const bool anywhere = hasUnbreakableRun(whois);
        if (anywhere)
            m_whoIsOutputTextField->setWordWrapMode(QTextOption::WrapAnywhere);
        m_whoIsOutputTextField->setPlainText(whois);
        if (!anywhere)
            m_whoIsOutputTextField->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    m_whoisClearButton->setEnabled(host && !whois.isNull());
}

void HXWhoisToolController::start(Device *host)
{
    host->setWhoIsToolResult(QString());
    const QString address = host->ip();
    // Only an IPv4 literal goes to the client, after "--", so it is never read as an option.
    if (!isIPv4Literal(address)) {
        hxLog(QStringLiteral("WARNING: whois needs an IPv4 address: ") + address.left(64));
        host->setIsRunningANetworkTool(false);
        return;
    }
    // One whois run per pane: a run still going for another host ends.
    if (Device *previous = m_hostWithRunningNetworkTool.data(); previous && previous != host)
        previous->setIsRunningANetworkTool(false);
    if (m_whoisProcess) {
        m_whoisProcess->disconnect(this);
        m_whoisProcess.clear();
    }
    m_whoisOutput.clear();
    auto *process = new QProcess(this);
    process->setProgram(s_whoisProgram.program);
    process->setArguments(s_whoisProgram.leadingArguments + QStringList { QStringLiteral("--"), address });
    process->setStandardInputFile(QProcess::nullDevice());
    // Standard error is kept (its start) for the message of a run that gives no answer.
    m_whoisErrors.clear();
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        const QByteArray chunk = process->readAllStandardError();
        if (process == m_whoisProcess && m_whoisErrors.size() < kWhoisErrorLimit)
            m_whoisErrors.append(chunk.left(kWhoisErrorLimit - m_whoisErrors.size()));
    });
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        const QByteArray chunk = process->readAllStandardOutput();
        if (m_whoisOutput.size() < kWhoisOutputLimit)
            m_whoisOutput.append(chunk.left(kWhoisOutputLimit - m_whoisOutput.size()));
    });
    connect(process, &QProcess::finished, this, [this, process] { whoisFinished(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            m_whoisErrors = process->errorString().toUtf8();
            whoisFinished(process);
            process->deleteLater();
        }
    });
    host->setWhoIsTask(process);
    m_hostWithRunningNetworkTool = host;
    m_whoisProcess = process;
    process->start(QIODevice::ReadOnly);
}

void HXWhoisToolController::whoisFinished(QProcess *process)
{
    if (process != m_whoisProcess)
        return;
    process->disconnect(this);
    if (m_whoisOutput.size() < kWhoisOutputLimit)
        m_whoisOutput.append(process->readAllStandardOutput().left(kWhoisOutputLimit - m_whoisOutput.size()));
    const QByteArray data = std::exchange(m_whoisOutput, QByteArray());
    if (process->state() == QProcess::NotRunning && m_whoisErrors.size() < kWhoisErrorLimit)
        m_whoisErrors.append(process->readAllStandardError().left(kWhoisErrorLimit - m_whoisErrors.size()));
    const QByteArray errors = std::exchange(m_whoisErrors, QByteArray());
    Device *host = m_hostWithRunningNetworkTool.data();
    m_hostWithRunningNetworkTool.clear();
    m_whoisProcess.clear();
    if (!host || host->isDeleted())
        return;
    if (host->whoIsTask() == process)
        host->setWhoIsTask(nullptr);
    if (!host->isRunningANetworkTool())
        return; // stopped by the user: the result is dropped
    if (!data.isEmpty()) {
        // Registries answer in Latin-1 too: an answer that is not UTF-8 is read as Latin-1.
        // (A sequence cut at the output limit is held back by the decoder, not an error.)
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(data);
        if (decoder.hasError()) {
            hxLog(QStringLiteral("WARNING: #3nnfGj"));
            text = QString::fromLatin1(data);
        }
        // Controls other than line breaks and tabs, and the marks that reorder text, are not shown.
        text = UntrustedText::cleanLines(text);
        const qsizetype range = text.indexOf(QLatin1String("NetRange:"));
        const QString result = range >= 0 ? text.mid(range) : text;
        host->setWhoIsToolResult(result.isEmpty() ? text : result);
    } else {
        // No answer: what the client said instead (it comes from the network, so it is cleaned).
        QStringList lines;
        for (const QByteArray &line : errors.split('\n')) {
            const QString clean = UntrustedText::cleanUtf8(line).trimmed();
            if (!clean.isEmpty() && lines.size() < kWhoisErrorLines)
                lines << clean;
        }
        const bool failed = process->exitStatus() == QProcess::NormalExit && process->error() != QProcess::FailedToStart
            && process->exitCode() != 0;
        const QString heading = failed ? hxLocalized("Whois failed (exit status %1).")
                                             .replace(QLatin1String("%1"), QString::number(process->exitCode()))
                                       : hxLocalized("Whois gave no answer.");
        const QString text = lines.isEmpty() ? heading : heading + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
        host->setWhoIsToolResult(text + QLatin1Char('\n'));
        hxLog(QStringLiteral("WARNING: whois for ") + host->ip() + QStringLiteral(": ")
            + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    host->setIsRunningANetworkTool(false);
    pane()->updateControls();
}

void HXWhoisToolController::selectAll()
{
    m_whoIsOutputTextField->selectAll();
}

void HXWhoisToolController::clearWhoIsOutput()
{
    if (Device *host = pane()->selectedDevice())
        host->setWhoIsToolResult(QString());
    pane()->updateControls();
}
