#pragma once

#include "model/exchange/ScanBackupDocument.h"
#include "model/store/ObjectID.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class Device;
class ManagedObjectContext;
class Network;
class Port;

// The existing objects an import matches against, read from the main context before the run.
struct ScanBackupLookups
{
    QStringList scanNames; // network and custom scans, offered as targets
    QHash<QString, ObjectID> scans; // by display name
    QHash<QString, ObjectID> networks; // by lower-case gateway MAC followed by lower-case IPv4
    QHash<qint64, ObjectID> ports; // by number
    QSet<QString> scanNetworkMACs; // gateway MAC (as stored) of each network scan's first network
    ObjectID networkHeader, customHeader;

    static ScanBackupLookups load(ManagedObjectContext &context);
};

// Maps the records of a backup file into a worker context and saves it. Runs on the thread
// that owns the worker context; cancel() may be called from any thread.
class ScanBackupImport
{
public:
    enum class Outcome { Finished, Cancelled, MissingTarget, SaveFailed };

    // The records of `document`: the import reads the choices "import",
    // "onlyImportLatestPings", "replaceHosts" and "addHostsToScan" from each record.
    ScanBackupImport(ScanBackupLookups lookups, ScanBackupDocument document);
    ScanBackupImport(ScanBackupLookups lookups, const QVariantList &records);

    // What the sheet read and chose of each record, in the document's order: the run takes
    // these instead of the record's own choices, and a record refused with one of `reasons`
    // is counted under it without being read again. `targets` are the names a target refers to.
    struct Choice
    {
        qint32 problem = -1; // in reasons; -1 when the record can be imported
        qint32 target = -1; // in targets; -1 for a new scan
        bool import = false, onlyLatestPings = false, replaceHosts = false;
    };
    void setChoices(std::vector<Choice> choices, QStringList reasons, QStringList targets);

    // The progress (any thread), as counts: the scan, then each host of it, then the save; the
    // caller shows it.
    std::function<void(const QString &)> onStatus;
    enum class DuplicateAnswer { Skip, ChangeToCustom };
    // The question for a network scan whose gateway already has a network scan. Unset: the
    // record is imported as a network scan.
    std::function<DuplicateAnswer(const QString &networkName)> askChangeToCustom;

    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    // Cancels, and makes a save already under way fail at its next row (nothing of the run is
    // kept): for a quit, which cannot wait for a long save. Any thread.
    void abandon();

    Outcome run(ManagedObjectContext &worker);

    // The target scan of the last imported record.
    ObjectID lastTarget() const { return m_lastTarget; }
    // Each reason that refused records or entries, once, in the order first met; with
    // refusalCounts() at the same place, how many it refused.
    QStringList refusals() const { return m_refusals; }
    QList<qsizetype> refusalCounts() const { return m_refusalCounts; }
    QString saveError() const { return m_saveError; }

    // Reasons as a user reads them after an import, and as the log gets them: each reason with
    // its count, past the first few only counted.
    static constexpr qsizetype kShownRefusals = 10;
    static QStringList groupedRefusals(const QStringList &reasons, const QList<qsizetype> &counts);
    // Lines of one run the log takes about its records and hosts; the rest are counted in one
    // line, so that one file cannot push the session's earlier lines out of the log.
    static constexpr qsizetype kMostLoggedLines = 200;

    // Why a record of the document cannot be imported as a whole, in a user's words; empty
    // when it can.
    static QString checkRecord(const ScanBackupDocument &document, qsizetype index);
    // The last record refused for what it is alone (no scan, or a scan of a kind that cannot be
    // imported), kept by a caller that checks the records of one document in a row: a record
    // refused for the same values is given the same reason without building it again.
    struct LastRefusal
    {
        enum Kind { None, NotAScan, ScanKind } kind = None;
        ScanBackupDocument::Node value = nullptr, type = nullptr; // the record or its name; its type
        QString reason;
    };
    static QString checkRecord(const ScanBackupDocument &document, qsizetype index, LastRefusal *last);
    // The values of a record the import leaves out, and why, in a user's words.
    static QStringList leftOutValues(ScanBackupDocument::Node record);

private:
    using Node = ScanBackupDocument::Node;
    enum class Step { Done, Skipped, EndRun };
    Step mapRecord(ManagedObjectContext &worker, Node record, const std::optional<Choice> &choice);
    void refuse(const QString &reason, qsizetype times = 1);
    // Queues the pings of a host as rows of the next save; how many.
    qsizetype addPings(Device *host, Node pings, bool onlyLatest);
    // A line about a record or host, within kMostLoggedLines; then the count of those left out.
    void log(const QString &line);
    void logLeftOutLines();

    ScanBackupLookups m_lookups;
    ScanBackupDocument m_document;
    // Satellites of the imported hosts, saved as rows: the values of each row one after another.
    QVariantList m_pingRows; // time, date, host
    QVariantList m_dnsRows; // name, host
    QVariantList m_ipv6Rows; // address, host
    QVariantList m_logRows; // message, date, host
    QDateTime m_startTime; // the date of a log line the file gives none for
    std::atomic<bool> m_cancelled { false };
    ObjectID m_lastTarget;
    QStringList m_refusals;
    QList<qsizetype> m_refusalCounts;
    QHash<QString, qsizetype> m_refusalIndex;
    std::vector<Choice> m_choices;
    QStringList m_choiceReasons, m_targets;
    QMutex m_workerMutex;
    ManagedObjectContext *m_worker = nullptr; // while run() runs
    QString m_saveError;
    qsizetype m_loggedLines = 0, m_linesLeftOut = 0;
    bool m_missingTarget = false;
    // Objects this run made, so later records reuse them.
    QHash<QString, Network *> m_createdNetworks;
    QHash<qint64, Port *> m_createdPorts;
};
