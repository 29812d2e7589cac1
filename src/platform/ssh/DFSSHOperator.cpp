#include "DFSSHOperator.h"

#include "DFSSHServer.h"
#include "DFSSHWait.h"
#include "platform/HXLog.h"

#include <QStringDecoder>
#include <algorithm>
#include <libssh2.h>

using DFSSHWait::Deadline;

namespace {

constexpr unsigned int kWindowSize = 2 * 1024 * 1024;
constexpr unsigned int kPacketSize = 32 * 1024;
// Closing the channel waits this long beyond the command's deadline for the server's answer.
constexpr double kCloseGrace = 1.0;

QString decodeUtf8(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

// Output cut short (at the byte limit or the deadline) ends at a character boundary: an
// incomplete UTF-8 sequence at its end is dropped, so the text before it still decodes.
void dropIncompleteCharacter(QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const int length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
        if (length > back)
            bytes.truncate(size - back);
        return;
    }
}

// Closes and frees the channel, each step bounded.
void closeChannel(DFSSHServer &server, LIBSSH2_CHANNEL *channel, Deadline deadline)
{
    while (libssh2_channel_close(channel) == LIBSSH2_ERROR_EAGAIN) {
        if (!DFSSHWait::socket(server.session(), server.sock(), deadline))
            break;
    }
    while (libssh2_channel_wait_closed(channel) == LIBSSH2_ERROR_EAGAIN) {
        if (!DFSSHWait::socket(server.session(), server.sock(), deadline))
            break;
    }
    while (libssh2_channel_free(channel) == LIBSSH2_ERROR_EAGAIN) {
        if (!DFSSHWait::socket(server.session(), server.sock(), deadline)) {
            // The session's own free takes the channel with it.
            break;
        }
    }
}

} // namespace

DFSSHCommandResult DFSSHOperator::runCommand(const QString &command, DFSSHServer &server, double timeout)
{
    const Deadline deadline = DFSSHWait::after(timeout);
    DFSSHCommandResult result;
    if (!server.connectionStatus() || !server.session()) {
        result.output = QStringLiteral("No Connection");
        return result;
    }
    if (command.isNull()) {
        result.output = QStringLiteral("");
        return result;
    }
    LIBSSH2_SESSION *session = server.session();

    LIBSSH2_CHANNEL *channel = nullptr;
    for (;;) {
        channel = libssh2_channel_open_ex(session, "session", 7, kWindowSize, kPacketSize, nullptr, 0);
        if (channel || libssh2_session_last_errno(session) != LIBSSH2_ERROR_EAGAIN)
            break;
        if (!DFSSHWait::socket(session, server.sock(), deadline))
            break;
    }
    if (!channel) {
        hxLog(QStringLiteral("Error Channel is incorrect"));
        hxLog(QStringLiteral("Returning empty string"));
        result.output = QStringLiteral("");
        return result;
    }

    const QByteArray commandBytes = command.toUtf8();
    int rc;
    while ((rc = libssh2_channel_process_startup(
                channel, "exec", 4, commandBytes.constData(), static_cast<unsigned int>(commandBytes.size())))
        == LIBSSH2_ERROR_EAGAIN) {
        if (!DFSSHWait::socket(session, server.sock(), deadline)) {
            rc = LIBSSH2_ERROR_TIMEOUT;
            break;
        }
    }
    if (rc != 0) {
        hxLog(QStringLiteral("Error, return value is wrong  rc = %1").arg(rc));
        hxLog(QStringLiteral("Returning empty string"));
        closeChannel(server, channel, DFSSHWait::after(kCloseGrace));
        result.output = QStringLiteral("");
        return result;
    }

    // Output beyond the kept bytes is read and dropped, so the command can run to its end and
    // its exit status arrive; standard error is drained the same way.
    QByteArray output;
    char buffer[16384];
    bool endOfStream = false;
    bool cut = false;
    while (!DFSSHWait::passed(deadline)) {
        const ssize_t out = libssh2_channel_read_ex(channel, 0, buffer, sizeof buffer);
        if (out > 0) {
            const qsizetype keep = std::min<qsizetype>(out, maximumOutputBytes - output.size());
            if (keep > 0)
                output.append(buffer, keep);
            cut = cut || keep < out;
            continue;
        }
        if (libssh2_channel_read_ex(channel, SSH_EXTENDED_DATA_STDERR, buffer, sizeof buffer) > 0)
            continue;
        if (out == 0 && libssh2_channel_eof(channel)) {
            endOfStream = true;
            break;
        }
        if (out < 0 && out != LIBSSH2_ERROR_EAGAIN)
            break;
        DFSSHWait::socket(session, server.sock(), deadline);
    }

    // The server sends the exit status before it closes the channel: a channel that ended and
    // closed in time, without a signal, has the status libssh2 kept.
    bool closed = false;
    if (endOfStream) {
        while ((rc = libssh2_channel_wait_closed(channel)) == LIBSSH2_ERROR_EAGAIN) {
            if (!DFSSHWait::socket(session, server.sock(), deadline))
                break;
        }
        closed = rc == 0;
    }
    if (closed) {
        char *signal = nullptr;
        libssh2_channel_get_exit_signal(channel, &signal, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!signal) {
            result.exited = true;
            result.exitStatus = libssh2_channel_get_exit_status(channel);
        } else {
            libssh2_free(session, signal);
        }
    }
    closeChannel(server, channel, DFSSHWait::after(kCloseGrace));
    if (cut || !endOfStream)
        dropIncompleteCharacter(output);
    result.output = decodeUtf8(output);
    return result;
}
