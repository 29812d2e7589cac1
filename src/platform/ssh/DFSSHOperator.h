#pragma once

#include <QString>

class DFSSHServer;

// What became of one command run over SSH.
struct DFSSHCommandResult
{
    // The command's standard output (at most 16383 bytes; output cut short ends at a character
    // boundary) as UTF-8 text; a null text when the bytes are not valid UTF-8; "No Connection"
    // when the record was not connected.
    QString output;
    bool exited = false; // the server reported an exit status before the deadline
    int exitStatus = -1;

    bool succeeded() const { return exited && exitStatus == 0; }
};

// Runs one command on one "exec" channel of a connected record.
class DFSSHOperator
{
public:
    static constexpr int maximumOutputBytes = 16383;

    // Opens the channel, requests the command, reads its standard output until the end of the
    // stream and reads its exit status, all before `timeout` seconds have passed; the channel
    // is closed and freed on every path.
    static DFSSHCommandResult runCommand(const QString &command, DFSSHServer &server, double timeout = 1.0);

    // The output alone.
    static QString execCommand(const QString &command, DFSSHServer &server, double timeout = 1.0)
    {
        return runCommand(command, server, timeout).output;
    }
};
