#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

// The process log: every line goes to standard error, which startLogFile() reopens on
// "Halvexo.log" in the data folder. Lines are written verbatim (never through a printf
// format), each prefixed with a timestamp and the process name and id the way Foundation's
// log does ("2024-05-01 12:00:00.123 Halvexo[1234] ERROR: #x"), and ended with a newline.
// Thread-safe: each line is one write(2).
class HXLog
{
public:
    // Writes one line.
    static void write(const QString &line);
    // Fills a log text's "%@", "%d", "%i", "%ld", "%lu" and "%f" placeholders with the
    // arguments in order, in one pass (an argument's own "%" is left alone); "%%" is "%".
    // Missing arguments leave their placeholders as they stand.
    static QString format(const QString &pattern, const QVariantList &args);

    // "$XDG_DATA_HOME/Halvexo" and the log file in it.
    static QString dataFolder();
    static QString logFilePath();

    // Logs where the log is (still on the original standard error), makes the data folder when
    // missing, reopens standard error on the log file for appending and logs the launch banner.
    // Returns false (standard error unchanged) when the file cannot be opened.
    static bool startLogFile();

    // Tests: receives each line (without prefix) as well as standard error; nullptr removes it.
    using Observer = std::function<void(const QString &line)>;
    static void setObserver(Observer observer);
};

// Writes one log line verbatim.
inline void hxLog(const QString &line) { HXLog::write(line); }
// Writes a log line with its placeholders filled (see HXLog::format).
inline void hxLog(const QString &pattern, const QVariantList &args) { HXLog::write(HXLog::format(pattern, args)); }
