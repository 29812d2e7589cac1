#pragma once

#include "LogTextCopy.h"
#include "ui/mainwindow/HXViewController.h"
#include "ui/widgets/HXHelpViewController.h"

#include <QPointer>
#include <QSet>
#include <QUrl>
#include <optional>

class Device;
class HXLogTableModel;
class LogLineCache;
class Log;
class ManagedObject;
class Scan;
struct ChangeSet;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTableView;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The inspector's first pane: what is known of the selected hosts (names, addresses,
// vendor, type, model, status, DNS, IPv6 and mDNS names, services), the links to the
// selected service of a host shown in the Services scan, the notes and the host log; or,
// on its scan page, the selected scan with its log. "SelectedInfosSettingsTab" chooses the
// page (0 the host, any other value the scan).
class HXPropertiesViewController : public HXViewController
{
    Q_OBJECT

public:
    enum Field { Name, IP, MAC, Vendor, Type, Model, Status, DNSNames, IPv6Addresses, MDNSName, NetBIOSName, HostScan,
        SSHUser, TelnetUser, FieldCount };
    enum ScanField { ScanName, ScanType, ScanRange, ScanHosts, ScanFieldCount };
    static constexpr int LinkFieldsPerKind = 5;

    explicit HXPropertiesViewController(QWidget *parent = nullptr);
    ~HXPropertiesViewController() override;

    // The text of a link and its URL; none for a service or an address that cannot form one.
    static std::optional<QUrl> linkURL(const QString &service, const QString &address);
    static QString linkString(const QString &service, const QString &address);

    QLabel *field(Field f) const { return m_fields[f]; }
    QLabel *serviceListTextField() const { return m_serviceListTextField; }
    QLabel *servicesURLsTextField() const { return m_servicesURLsTextField; }
    QLabel *ipURLTextField() const { return m_ipURLTextField; }
    QLabel *mdnsURLTextField() const { return m_mdnsURLTextField; }
    QTableView *hostLogTableView() const { return m_hostLogTableView; }
    QTableView *scanLogsTableView() const { return m_scanLogsTableView; }
    QStackedWidget *pages() const { return m_pages; }
    QList<Log *> hostLogs() const;
    QList<Log *> scanLogs() const;

    // The log lines a log command acts on: the selected rows in ascending order, then the
    // right-clicked row when it is not among them.
    QList<Log *> selectedLogs() const;
    // The rows of the same lines, as ranges in ascending order.
    QList<LogTextCopy::Range> selectedRows() const;

    void copy();
    void deleteSelectedLogs();
    void clearLog();
    void revealHostInScan();
    void selectScanOfSelectedHost();
    void showSSHUserSettings();
    void showTelnetUserSettings();
    void showScanSettings();
    void updateNotesVisability(QObject *sender);
    void updateLogsIfNeeded();
    void updateURLTextFields();

    // The help texts of the status and scan-type popovers.
    QList<HelpTextEntry> statusHelpTexts() const;
    QList<HelpTextEntry> scanTypeHelpTexts() const;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct HXPropertiesViewControllerTestAccess;

    void refresh();
    void refreshScan();
    void followSelectedHosts(const QList<Device *> &hosts);
    void updateHostLogs();
    void updateScanLogs();
    void followLogChanges(const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &updated,
        const QSet<ManagedObject *> &deleted);
    void writeNotes();
    void showSettings(int focus);
    void followMergedLines(const ChangeSet &changes);
    void showLogMenu(QTableView *table, const QPoint &position);
    void showHelp(QWidget *anchor, const QList<HelpTextEntry> &texts);
    void showModelInfo(QWidget *anchor);
    QTableView *makeLogTable(HXLogTableModel *model, const QString &name);
    LogLineCache *logLineCache();
    // Adds the lines read since to the shown logs.
    void addLinesRead();
    // Select All while some of the log's lines are still to come selects them as they come, and
    // a copy of them waits for them; both end once they are in.
    void selectAllComing(QTableView *table, HXLogTableModel *model);
    void selectAllAgain(QTableView *table, HXLogTableModel *model);
    void followLinesIn(HXLogTableModel *model);
    QTableView *visibleLogTable() const;
    HXLogTableModel *visibleLogModel() const;
    QList<Device *> selectedHosts() const;

    QStackedWidget *m_pages = nullptr;
    QLabel *m_fields[FieldCount] = {};
    QLabel *m_scanFields[ScanFieldCount] = {};
    QLabel *m_serviceListTextField = nullptr;
    QWidget *m_linksBox = nullptr;
    QLabel *m_servicesURLsTextField = nullptr;
    QLabel *m_ipURLTextField = nullptr;
    QLabel *m_mdnsURLTextField = nullptr;
    QLabel *m_domainURLTextFields[LinkFieldsPerKind] = {};
    QLabel *m_ipv6URLTextFields[LinkFieldsPerKind] = {};
    QToolButton *m_modelInfoButton = nullptr;
    QToolButton *m_notesButton = nullptr;
    QPlainTextEdit *m_notesTextView = nullptr;
    QTimer *m_notesTimer = nullptr;
    bool m_fillingNotes = false;
    QTableView *m_hostLogTableView = nullptr;
    QTableView *m_scanLogsTableView = nullptr;
    HXLogTableModel *m_hostLogModel = nullptr;
    HXLogTableModel *m_scanLogModel = nullptr;
    QWidget *m_scanLogBox = nullptr;
    // What a log table shows while the pane follows its lines: the selected hosts, or the
    // selected scan and its hosts. None: read afresh at the next update.
    struct LogSource
    {
        bool forScan = false;
        QPointer<Scan> scan;
        QSet<Device *> hosts;
        bool whole = true; // false while older lines are still being read
        bool selectingAll = false; // every row selected while lines are still to come
        bool unread = false; // the store could not read some of the lines: read again once it reads
    };
    // Tells in the table whether its log could be read.
    void showReadable(HXLogTableModel *model);
    std::optional<LogSource> &sourceOf(HXLogTableModel *model);
    // Lines of the log still being read or still to be shown.
    bool linesComing(HXLogTableModel *model);
    std::optional<LogSource> m_hostLogSource;
    std::optional<LogSource> m_scanLogSource;
    QPointer<LogLineCache> m_logLines;
    QPointer<LogTextCopy> m_copy;
    int m_clickedLogRow = -1;
    bool m_selectingRows = false; // the selection is changed here, not by the user
    QList<QMetaObject::Connection> m_observers;
    QList<QMetaObject::Connection> m_hostObservers;
    QPointer<HXHelpViewController> m_help;
    bool m_refreshPending = false;
};
