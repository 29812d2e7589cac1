#pragma once

#include <QString>
#include <atomic>
#include <functional>

class QMutex;

// The process log: every line goes to standard error until startLogFile() opens
// "Halvexo.log" in the data folder; from then on lines go to the file, and what libraries
// write to standard error themselves arrives there too, each line with the same prefix. Lines are written verbatim,
// never through a printf-style format: some tags contain "%d" as literal text, so callers build a line by
// concatenation. Each line is prefixed with a timestamp and the process name and id the way Foundation's log does
// ("2024-05-01 12:00:00.123 Halvexo[1234] ERROR: #x"), and ended with a newline. Thread-safe: each line is one
// write(2). A line the log file does not take (a full disk) goes to the standard error the process was started with.
// The file is kept bounded: past maxFileSize() it becomes the previous log file (replacing the one before) and a new
// file is started, so the two together hold the most recent lines.
class HXLog
{
public:
    // Writes one line.
    static void write(const QString &line);

    // "$XDG_DATA_HOME/Halvexo" and the log file in it.
    static QString dataFolder();
    static QString logFilePath();
    // The log file before the current one, kept when the current one grew past its size.
    static QString previousLogFilePath();

    // Logs where the log is (still on the original standard error), makes the data folder when
    // missing, reopens standard error on the log file for appending and logs the launch banner.
    // Returns false (standard error unchanged) when the file cannot be opened.
    static bool startLogFile();

    using Observer = std::function<void(const QString &line)>;

private:
    friend struct HXLogTestAccess;
    // Receives each line (without prefix) as well as the log, when set; guarded by the mutex.
    static QMutex &s_observerMutex;
    static Observer &s_observer;
    // The size past which the log file is started anew (8 MiB).
    static std::atomic<qint64> &s_maxFileBytes;
};

// Writes one log line verbatim.
inline void hxLog(const QString &line)
{
    HXLog::write(line);
}
