#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// A text attachment of a crash report.
struct CrashAttachment
{
    QString fileName;
    QString text;
};

// What the application answers to the crash reporter.
class CrashReporterDelegate
{
public:
    virtual ~CrashReporterDelegate() = default;
    virtual QList<CrashAttachment> attachmentsForCrashReport(const QString &reportPath) = 0;
    virtual void crashReporterDidFailSending(const QString &reportPath, const QString &error) = 0;
    virtual void crashReporterDidSucceedSending(const QString &reportPath) = 0;
};

// The local crash-report service. A fatal signal writes a minimal report ("<time>.crash")
// into the reports folder, from the signal handler with async-signal-safe calls only. At the
// next start each pending report is offered to the user through the confirmation handler;
// a report the user keeps is "sent" by filing it, with its sender and attachments, under
// "Kept/" in the same folder. Nothing leaves the machine.
class CrashReporter : public QObject
{
    Q_OBJECT

public:
    static CrashReporter *instance();

    // "<data folder>/Crash Reports"
    static QString defaultReportsFolder();

    void setDelegate(CrashReporterDelegate *delegate) { m_delegate = delegate; }
    CrashReporterDelegate *delegate() const { return m_delegate; }

    // What becomes of the pending reports: kept (filed under "Kept/"), discarded, or left for
    // the user to decide at the next start.
    enum class Decision { Keep, Discard, Later };
    // Given the pending reports, asks the user and answers what becomes of them.
    using ConfirmationHandler = std::function<Decision(const QStringList &reports)>;
    void setUserConfirmationHandler(ConfirmationHandler handler) { m_confirmation = std::move(handler); }

    // Starts the service: installs the signal handlers for reports in `reportsFolder` and then
    // handles the reports left by an earlier crash. The identifier names this installation in
    // each report.
    void start(const QString &appIdentifier, const QString &reportsFolder = defaultReportsFolder());
    QString reportsFolder() const { return m_reportsFolder; }

    // The sender named in each kept report (from the crash-report dialog); empty: none.
    void setUserName(const QString &name) { m_userName = name; }
    void setUserEmail(const QString &email) { m_userEmail = email; }

    QStringList pendingReports() const;
    // Offers the pending reports to the user now (start() does this once).
    void processPendingReports();

    // Installs only the signal handlers (used by start(); exposed for a crash test helper).
    static void installSignalHandlers(const QString &reportsFolder, const QString &appIdentifier);

private:
    friend struct CrashReporterTestAccess;
    CrashReporter() = default;
    bool keepReport(const QString &reportPath, QString *error);

    CrashReporterDelegate *m_delegate = nullptr;
    ConfirmationHandler m_confirmation;
    QString m_userName;
    QString m_userEmail;
    QString m_reportsFolder;
    bool m_started = false;
};
