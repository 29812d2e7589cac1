#pragma once

#include "PingTarget.h"
#include "model/store/ManagedObject.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class DNS;
class IPv6;
class Log;
class ManagedObjectContext;
class Ping;
class Port;
class PortResponse;
class Hop;
class Scan;
class UserDefaults;

// The persistent host: one machine as found by one scan, with its addresses, names, vendor,
// type, model, image, flags and tool settings, its scan, the folders that list it, its
// ports and its history records, and a change log of what the system learned about it.
//
// Texts use a null QString for "no value"; an empty text is a value. Derived values are
// cached on the object and dropped between will-change and did-change of their key.
class DeviceRelay;

class Device : public ManagedObject
{
    Q_OBJECT

public:
    enum class PingViaSetting { ipAddress = 0, dnsName = 1 };
    using ModelIDInfo = QHash<QString, QString>;

    // Type keys the system writes; read through the string table.
    static inline const QString autoTypeDefaultGateway = QStringLiteral("__AUTO_TYPE_DEFAULT_GATEWAY");
    static inline const QString autoTypeHostCreatedScan = QStringLiteral("__AUTO_TYPE_HOST_CREATED_SCAN");

    Device();
    ~Device() override;

    static QString entityName() { return QStringLiteral("Device"); }
    static EntityDescription entityDescription();

    // --- Observers -----------------------------------------------------------------------
    void addObservers();
    void removeObservers();
    bool hasObservers() const { return m_hasObservers; }

    // --- Identity (logged setters) ----------------------------------------------------------
    QString ip() const;
    void setIp(const QString &ip);
    QString mac() const;
    // Written once; a text that is not a MAC address in a known notation is refused.
    void setMac(const QString &mac);
    QString bonjourName() const;
    void setBonjourName(const QString &name);
    QString mDNSShortName() const { return cached()._mDNSShortName.value_or(QString()); }
    // Sets the short mDNS name until the mDNS name changes (announced).
    void setMDNSShortName(const QString &name);
    QString netbiosName() const;
    void setNetbiosName(const QString &name);
    QString netBiosDomain() const;
    void setNetBiosDomain(const QString &domain);
    QString osVersion() const;
    void setOsVersion(const QString &version);
    // The stored type through the string table; setType stores the text or key.
    QString type() const;
    void setType(const QString &type);
    QString comment() const;
    void setComment(const QString &comment);
    PingViaSetting pingVia() const;
    void setPingVia(const QVariant &value);
    QDateTime firstActivity() const;
    void setFirstActivity(const QDateTime &date);

    // --- Naming --------------------------------------------------------------------------
    QString name() const;
    void setName(const QString &name);
    void resetAutomaticName();

    // --- Vendor, MAC text, model, image --------------------------------------------------------
    QString vendor() const;
    void setVendor(const QString &vendor);
    // The first 8 characters of the MAC ("A4:83:E7"), or a null text.
    QString oui() const;
    void invalidateVendorOfDevicesWithSameOUI(const QString &oui);
    QString macFormatted() const;
    QString modelID() const;
    void setModelID(const QString &modelID);
    std::optional<ModelIDInfo> modelIDInfos() const;
    QString imageName() const;
    void setImageName(const QString &imageName);
    QIcon image() const;
    bool hasCustomImage() const;
    void resetAutomaticImage();

    // --- Relationships ---------------------------------------------------------------------
    Scan *scan() const;
    void setScan(Scan *scan);
    QList<Scan *> folders() const;
    QList<Port *> ports() const;
    QList<PortResponse *> portResponses() const;
    QList<Ping *> pings() const;
    QList<Hop *> hops() const;
    QList<DNS *> dnsNames() const;
    QList<IPv6 *> ipv6Addresses() const;
    QList<Log *> logs() const;
    // Makes the change log exactly these entries.
    void setLogs(const QList<Log *> &entries);

    // --- Change log and name sets -------------------------------------------------------------
    // Writes a change-log line: the localized message (an English text used as key), and
    // with a detail a line feed, the detail and a full stop. Nothing while isLogging is false.
    void addLogEntry(const QString &message, const QString &detail = QString());
    // Makes the to-many set of name records under `relationship` equal to `names`, logging
    // "Removed %@:" and "New %@:" with the label. Returns whether anything changed.
    bool updateNameSet(const QString &label, const QStringList &names, const QString &attribute, const QString &entity,
        const QString &relationship);

    // --- Name lists, addresses, ports --------------------------------------------------------
    void updateDNSNames(const QStringList &names);
    QString dnsListText() const;
    QString ipv6ListText() const;
    // Empties the IPv6 list text (after the engine changed the set), with announcements.
    void resetIPv6ListText();
    void addOpenPort(int number, double responseTime);
    QString portListText() const;
    // The service names as links "<service>://<ip>", as HTML; null without ports relation or ip.
    QString portListAttributedString() const;
    QString foldersString() const;

    // --- Status and pings --------------------------------------------------------------------
    Ping *lastPing() const;
    Ping *lastActivePing() const;
    // Finds the newest and the newest active ping of every host, one store query each, and
    // keeps them as the hosts' lastPing/lastActivePing, so that a table sorting thousands of
    // hosts by status, ping time or activity does not query per host (a page of a few
    // hundred hosts reads only the pings of their addresses). Hosts whose newest
    // pings unsaved changes may move (their address, or their scans' identifier), and all
    // when fewer than `fewest` hosts want theirs, ask the store one by one. Does nothing
    // while an import runs. `which`: the newest pings, the newest active ones, or both.
    enum LatestPings { NewestPings = 1, AnsweredPings = 2, BothPings = NewestPings | AnsweredPings };
    static void prefetchLatestPings(const QList<Device *> &hosts, int fewest = 0, LatestPings which = BothPings);
    // The sort keys lastActivity (AnsweredPings) or pingTime (NewestPings) of many hosts, as
    // valueForKey gives them, read from the store with one query without making the pings:
    // the key of objects[i] is [i] where read. Hosts that know that ping, and those whose
    // newest pings unsaved changes may move, are left to read their own; nothing is kept.
    // Reads nothing while an import runs.
    static std::vector<std::optional<QVariant>> readLatestPingKeys(
        const QList<ManagedObject *> &objects, LatestPings which);
    // How many of the hosts' newest pings answered (time > 0), or are cached (neither
    // answered nor -1), counted by one store query without making the pings; hosts that know
    // their newest ping, and those whose newest ping unsaved changes may move, answer for
    // themselves. `unread` is set when the store failed to read some: the count is then short.
    enum CountedPings { CountAnswered, CountCached };
    static int countLatestPings(
        const QList<Device *> &hosts, CountedPings which = CountAnswered, bool *unread = nullptr);
    // Both counts without waiting for the store, when at least kFewestHostsCountedInBackground
    // hosts need it: their stored newest pings are counted on a connection of another thread
    // and `done` gets both on this one (nothing when that failed), unless `receiver` is gone,
    // with what each host counted as, so that a host's later ping moves the counts by that
    // host alone. The store is read as saved then: hosts whose pings changed meanwhile are
    // the caller's to count again. False when fewer hosts need the store: the caller counts
    // at once.
    enum class CountedAs : quint8 { Neither, Answered, Cached };
    static CountedAs countedAs(const Device *host, bool *unread);
    struct CountedHosts
    {
        QSet<qint64> answeredRows, cachedRows; // stored hosts, by row
        QHash<const Device *, CountedAs> themselves; // the others
        CountedAs of(const Device *host) const;
    };
    struct LatestPingCounts
    {
        int answered = 0;
        int cached = 0;
        std::shared_ptr<const CountedHosts> hosts;
    };
    static constexpr int kFewestHostsCountedInBackground = 1000;
    static bool countLatestPingsInBackground(const QList<Device *> &hosts,
        QObject *receiver, std::function<void(std::optional<LatestPingCounts>)> done);
    // Reads the custom vendors of the hosts' address prefixes with one query, so that vendor()
    // asks the store no more for those it finds.
    static void prefetchVendors(const QList<Device *> &hosts);
    // Whether vendor() answers without asking the store.
    bool knowsVendor() const;
    // Whether lastPing() and lastActivePing() answer without asking the store.
    bool knowsLatestPings() const;
    bool knowsLastPing() const;
    bool knowsLastActivePing() const;
    // Whether the store failed to read the newest (answered) ping when last asked since the
    // pings last changed: a null lastPing() (lastActivePing()) then tells nothing, and the next
    // ask reads again.
    bool lastPingUnread() const { return _lastPingUnread; }
    bool lastActivePingUnread() const { return _lastActivePingUnread; }
    // The store reads again: hosts whose newest pings it failed to give announce them anew.
    static void storeReadsAgain(ManagedObjectContext *context);
    // Whether the list text of "dnsNames", "ipv6Addresses" or "ports" answers without asking
    // the store.
    bool knowsListText(const QString &relationship) const;
    // The list texts of one of those relationships for many hosts, as valueForKey gives them,
    // made from their records' stored values read with one query without making the records:
    // the text of objects[i] is [i] where read, and kept by the host when it has records. The
    // lists of hosts that changed here are loaded, all with one query; hosts that know their
    // text already are left to it. Reads nothing while an import runs.
    static std::vector<std::optional<QVariant>> readListTexts(
        const QList<ManagedObject *> &objects, const QString &relationship);
    QVariant pingTime() const;
    QString originalStatusText() const;
    QString localizedOriginalStatusText() const;
    QString statusText() const;
    QString localizedStatusText() const;
    QString statusUnreachableDetailText() const;
    // The name of the state image ("NSStatusAvailable", ...), or a null text.
    QString statusImageName() const;
    // The state image's name of a scannable host whose newest ping has `time` (null: none),
    // of the shapes (the "Flat" images) when `shapes`.
    static QString statusImageNameOfTime(const QVariant &time, bool shapes);
    // Whether the state images are the shapes (a user default).
    bool usesStatusShapes() const;
    QIcon statusImage() const;
    QDateTime lastActivity() const;
    QDateTime lastRefresh() const;
    QString lastActivityTimeText() const;
    QString lastActivityDateText() const;
    bool hasBeenCreatedRecently() const;
    void setHasBeenCreatedRecently(bool value);
    QFont hasBeenCreatedRecentlyFont() const;
    bool isScannable() const;
    bool isCustomHost() const;
    // The host's own ping target: at most one entry.
    PingTargetList pingDictionary() const;
    // The new ping, or nullptr when none could be added. A host whose newest ping the store
    // failed to read when last asked tells the rules no change of state.
    Ping *addPing(const QVariant &time);
    void invalidateStatus();

    // --- Monitoring, favourites, remote access ------------------------------------------------
    QVariant willBeMonitored() const;
    void setWillBeMonitored(const QVariant &value);
    bool isBeingMonitored() const;
    QVariant isFavorite() const;
    void setIsFavorite(const QVariant &value);
    QString sshUsername() const;
    void setSshUsername(const QString &user);
    // The keychain key of the SSH password, or a null text when none can be made.
    QString sshPasswordKeychainKey() const { return sshPasswordKeychainKey(sshUsername()); }
    QString sshPasswordKeychainKey(const QString &user) const;
    // Reads the kept password, waiting for the keychain: not for the main thread.
    QString sshPassword() const;
    // Keeps (or, empty, forgets) the password on the keychain's thread; a password that was
    // not kept is reported through Keychain::reportNotSaved.
    void setSshPassword(const QString &password);
    // Set up for the remote commands; whether a password is kept is Keychain::stored().
    bool isSSHScriptReady() const;
    QVariant sendViaIPOrDomain() const;
    void setSendViaIPOrDomain(const QVariant &value);

    // --- Network tools -----------------------------------------------------------------------
    bool isRunningANetworkTool() const { return _isRunningANetworkTool; }
    void setIsRunningANetworkTool(bool value);
    QVariant portScanToolFirstPort() const;
    void setPortScanToolFirstPort(const QVariant &port);
    QVariant portScanToolLastPort() const;
    void setPortScanToolLastPort(const QVariant &port);
    qint64 portScanToolNumberOfScans() const;
    void setPingToolIsLimited(const QVariant &value);
    void setPortScanToolIsLimited(const QVariant &value);
    // The pings of a limited ping run: the stored number, 10 when none is stored.
    QVariant pingToolNumberOfPings() const;
    int pingToolCompletedNumberOfPings() const { return m_tools ? m_tools->pingToolCompletedNumberOfPings : 0; }
    void setPingToolCompletedNumberOfPings(int count);
    int portScanToolCompletedNumberOfScans() const
    {
        return m_tools ? m_tools->portScanToolCompletedNumberOfScans : 0;
    }
    void setPortScanToolCompletedNumberOfScans(int count);
    QVariant portScanToolCurrentPortBeingScanned() const;
    void setPortScanToolCurrentPortBeingScanned(const QVariant &port);
    void setWhoIsToolResult(const QString &text);

    // --- Transient state ---------------------------------------------------------------------
    bool isLogging() const { return m_isLogging; }
    void setIsLogging(bool on) { m_isLogging = on; }
    bool doQuickScan() const { return m_doQuickScan; }
    void setDoQuickScan(bool on) { m_doQuickScan = on; }
    bool willBeDeleted() const { return m_willBeDeleted; }
    void setWillBeDeleted(bool on) { m_willBeDeleted = on; }
    QDateTime lastIPv6Check() const { return m_lastIPv6Check; }
    void setLastIPv6Check(const QDateTime &date) { m_lastIPv6Check = date; }
    QDateTime pingToolLastPingDate() const { return m_tools ? m_tools->pingToolLastPingDate : QDateTime(); }
    void setPingToolLastPingDate(const QDateTime &date) { tools().pingToolLastPingDate = date; }
    // Tool objects of the network engines (HXPortScanner, HXTraceRoute, the whois process),
    // owned by them; dropping a reference does not stop a tool.
    QObject *pingPortScanner() const { return m_pingPortScanner; }
    void setPingPortScanner(QObject *scanner) { m_pingPortScanner = scanner; }
    QObject *networkToolsPortScanner() const { return m_tools ? m_tools->networkToolsPortScanner : nullptr; }
    void setNetworkToolsPortScanner(QObject *scanner) { tools().networkToolsPortScanner = scanner; }
    QObject *traceRoute() const { return m_tools ? m_tools->traceRoute : nullptr; }
    void setTraceRoute(QObject *trace) { tools().traceRoute = trace; }
    QProcess *whoIsTask() const { return m_tools ? m_tools->whoIsTask : nullptr; }
    void setWhoIsTask(QProcess *task) { tools().whoIsTask = task; }

    // --- Key-value coding --------------------------------------------------------------------
    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;
    bool setValueForKey(const QString &key, const QVariant &value) override;

    // The canonical stored form of a MAC text ("A4:83:E7:0A:1B:2C") in one of the known
    // notations (six groups of one or two hex digits joined by ":" or "-", three groups of
    // four joined by "."), or a null text when it is none of them.
    static QString canonicalMAC(const QString &text);
    // Whether an image key can name a file: no "/" and no leading ".".
    static bool isSafeImageKey(const QString &key);

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;
    void prepareForDeletion() override;
    void keyDidChange(const QString &key) override;

private:
    friend class DeviceRelay;
    QString text(const QString &key) const;
    QString text(const AttributeKey &key) const;
    void writeLoggedText(const QString &key, const QString &value, const char *newText, const char *removedText);
    void writeLog(const QString &localizedMessage, const QString &detail);
    void announce(const QStringList &keys, const std::function<void()> &change);
    void defaultsChanged(const QString &key);
    // The newest pings are read anew; `recountScan`: the scan's counts too.
    void pingsChanged(bool recountScan = true);
    // Announces hosts whose pings the store failed to give, a page from `from` in this event.
    static void announceReadAgain(
        ManagedObjectContext *context, const std::shared_ptr<QList<QPointer<Device>>> &hosts, qsizetype from);
    void portsChanged();
    void foldersChanged();
    // `unread`: set when the store failed to read it (null then is no answer).
    Ping *fetchNewestPing(bool activeOnly, const char *errorLine, bool *unread) const;
    bool keyIsUsedByAnotherHost(const QString &key) const;
    void deleteKeychainItem(const QString &key, bool logFailure);
    bool isImportRunning() const;
    static QString localized(const char *key);

    UserDefaults *m_defaults;
    bool m_hasObservers = false;
    bool m_isLogging = true;
    bool m_doQuickScan = false;
    bool m_willBeDeleted = false;
    QDateTime m_lastIPv6Check;
    QPointer<QObject> m_pingPortScanner;
    // The state of the network tools, made on first use: most hosts never run one.
    struct ToolState
    {
        QDateTime pingToolLastPingDate;
        QPointer<QObject> networkToolsPortScanner;
        QPointer<QObject> traceRoute;
        QPointer<QProcess> whoIsTask;
        QVariant portScanToolCurrentPortBeingScanned;
        int pingToolCompletedNumberOfPings = 0;
        int portScanToolCompletedNumberOfScans = 0;
    };
    ToolState &tools()
    {
        if (!m_tools)
            m_tools = std::make_unique<ToolState>();
        return *m_tools;
    }
    std::unique_ptr<ToolState> m_tools;
    // The relay that passes defaults changes and renamed services on, while observing.
    DeviceRelay *m_relay = nullptr;
    Device *m_relayPrev = nullptr;
    Device *m_relayNext = nullptr;

    bool _isRunningANetworkTool = false;
    // Kept out of the block below: a scan's description and ping targets ask for these of
    // every host.
    mutable QPointer<Ping> _lastPing;
    mutable QPointer<Ping> _lastActivePing;
    mutable std::optional<bool> m_isCustomHost;
    mutable std::optional<bool> _isScannable;
    // The store had no such ping when last asked (until the pings change).
    mutable bool _noLastPing = false;
    mutable bool _noLastActivePing = false;
    mutable bool _lastPingUnread = false;
    mutable bool _lastActivePingUnread = false;
    mutable bool _pingsReadFailed = false; // a read of its pings failed since the store last read again

    // Values derived from stored ones and the relationships, kept once asked for. Most
    // hosts of a large store are never asked for any: the block is made with the first.
    struct Caches
    {
        std::optional<QString> _statusImage;
        std::optional<QString> _originalStatusText;
        std::optional<QString> _localizedOriginalStatusText;
        std::optional<QString> _localizedStatusText;
        std::optional<QString> _statusText;
        std::optional<QString> _statusUnreachableDetailText;
        std::optional<bool> _hasBeenCreatedRecently;
        std::optional<QString> _vendor;
        // The custom vendors' generation at which the address prefix had no vendor (0: not asked).
        quint64 _noVendorAt = 0;
        std::optional<QString> _macFormatted;
        std::optional<ModelIDInfo> _modelIDInfos;
        std::optional<QString> _mDNSShortName;
        std::optional<QString> _imageName;
        std::optional<QIcon> _image;
        std::optional<QString> _lastActivityTimeText;
        std::optional<QString> _lastActivityDateText;
        std::optional<QString> _portListText;
        std::optional<QString> _portListAttributedString;
        std::optional<QString> _foldersString;
        std::optional<QString> _name;
        std::optional<QString> _dnsListText;
        std::optional<QString> _ipv6ListText;
    };
    Caches &caches() const
    {
        if (!m_caches)
            m_caches = std::make_unique<Caches>();
        return *m_caches;
    }
    // Read without making the block: empty ones stand for it until then.
    const Caches &cached() const;
    mutable std::unique_ptr<Caches> m_caches;
};
