#include "TestEnvironment.h"
#include "app/CrashReportDialog.h"
#include "app/CrashReporter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

namespace {

// The test runs its own executable as the crashing process.
int runChild(const QByteArray &folder)
{
    CrashReporter::installSignalHandlers(QString::fromLocal8Bit(folder), QStringLiteral("TEST-INSTALLATION"));
    std::raise(SIGSEGV);
    return 0; // not reached
}

class RecordingDelegate : public CrashReporterDelegate
{
public:
    QList<CrashAttachment> attachments;
    QStringList succeeded, failed;
    QList<CrashAttachment> attachmentsForCrashReport(const QString &) override { return attachments; }
    void crashReporterDidFailSending(const QString &report, const QString &) override { failed << report; }
    void crashReporterDidSucceedSending(const QString &report) override { succeeded << report; }
};

} // namespace

class tst_CrashReporter : public QObject
{
    Q_OBJECT

private:
    static constexpr int kChildMs = 240 * 1000;
    TestEnvironment m_env;

    QString crashOnce(const QString &folder)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HX_CRASH_CHILD"), folder);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        // The crash ends the child: waited for as long as a loaded machine needs to start a
        // sanitized build and write the report (the test's own time-out bounds it).
        if (!p.waitForFinished(kChildMs))
            return {};
        if (p.exitStatus() != QProcess::CrashExit)
            return {};
        const QStringList reports = QDir(folder).entryList({ QStringLiteral("*.crash") }, QDir::Files);
        return reports.isEmpty() ? QString() : QDir(folder).filePath(reports.last());
    }

private Q_SLOTS:
    void aCrashLeavesAReport()
    {
        const QString folder = m_env.root() + QStringLiteral("/reports-a");
        const QString report = crashOnce(folder);
        QVERIFY2(!report.isEmpty(), "no report written");
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("Halvexo "));
        QVERIFY(text.contains("Installation: TEST-INSTALLATION"));
        QVERIFY(text.contains("Signal: 11 (SIGSEGV)"));
        QVERIFY(text.contains("Backtrace:\n"));
    }

    void keptReportsGetTheirAttachments()
    {
        const QString folder = m_env.root() + QStringLiteral("/reports-b");
        const QString report = crashOnce(folder);
        QVERIFY(!report.isEmpty());
        CrashReporter *reporter = CrashReporter::instance();
        RecordingDelegate delegate;
        delegate.attachments
            = { { QStringLiteral("../UserProvidedDescription.txt"), QStringLiteral("I clicked scan") } };
        reporter->setDelegate(&delegate);
        reporter->setUserName(QStringLiteral("Test User"));
        reporter->setUserEmail(QStringLiteral("test@example.invalid"));
        QStringList asked;
        reporter->setUserConfirmationHandler([&asked](const QStringList &reports) {
            asked = reports;
            return true;
        });
        const QString base = QFileInfo(report).completeBaseName();
        // The handlers stay the sanitizers' here: only the pending reports are handled.
        reporter->setReportsFolder(folder);
        reporter->processPendingReports();
        QCOMPARE(asked, QStringList { report });
        QCOMPARE(delegate.succeeded, QStringList { report });
        QVERIFY(!QFile::exists(report));
        QFile kept(folder + QStringLiteral("/Kept/") + base + QStringLiteral(".txt"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray keptText = kept.readAll();
        QVERIFY(keptText.startsWith("Halvexo "));
        QVERIFY(keptText.endsWith("User: Test User\nE-mail: test@example.invalid\n"));
        QFile attachment(folder + QStringLiteral("/Kept/") + base + QStringLiteral("-UserProvidedDescription.txt"));
        QVERIFY(attachment.open(QIODevice::ReadOnly));
        QCOMPARE(attachment.readAll(), QByteArray("I clicked scan"));
        reporter->setDelegate(nullptr);
        reporter->setUserName(QString());
        reporter->setUserEmail(QString());
    }

    void dialogAnswers_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("description"); // null: none held
        QTest::newRow("kept with a description")
            << true << QStringLiteral(" It froze\nwhile scanning ") << QStringLiteral(" It froze\nwhile scanning ");
        QTest::newRow("kept, nothing typed") << true << QStringLiteral(" \n ") << QString();
        QTest::newRow("discarded") << false << QStringLiteral("It froze") << QString();
    }
    void dialogAnswers()
    {
        QFETCH(bool, keep);
        QFETCH(QString, typed);
        QFETCH(QString, description);
        UserDefaults *defaults = UserDefaults::standard();
        defaults->setString(QStringLiteral("Old Name"), QStringLiteral("CrashUserName"));
        CrashReportDialog dialog(defaults, QUrl(QStringLiteral("https://halvexo.example/privacy")));
        dialog.setUserProvidedDescription(QStringLiteral("left from before"));
        dialog.setPrompt([&](const CrashReportDialog &asking, const QStringList &reports) {
            CrashReportDialog::Answer answer;
            answer.keep = keep;
            answer.description = typed;
            answer.userName = asking.userName() == QLatin1String("Old Name") ? QStringLiteral("New Name") : QString();
            answer.emailAddress = QStringLiteral("new@example.invalid");
            Q_UNUSED(reports);
            return answer;
        });
        QCOMPARE(dialog.confirm({ QStringLiteral("r.crash") }), keep);
        // The description is taken as typed: nothing is added to it.
        QCOMPARE(dialog.userProvidedDescription().value_or(QString()), description);
        QCOMPARE(dialog.userProvidedDescription().has_value(), !description.isNull());
        // A kept report's sender is remembered for the next one.
        QCOMPARE(dialog.userName(), keep ? QStringLiteral("New Name") : QStringLiteral("Old Name"));
        QCOMPARE(dialog.emailAddress(), keep ? QStringLiteral("new@example.invalid") : QString());
        defaults->removeObject(QStringLiteral("CrashUserName"));
        defaults->removeObject(QStringLiteral("CrashEmailAddress"));
    }

    void declinedReportsAreRemoved()
    {
        const QString folder = m_env.root() + QStringLiteral("/reports-c");
        const QString report = crashOnce(folder);
        QVERIFY(!report.isEmpty());
        CrashReporter *reporter = CrashReporter::instance();
        RecordingDelegate delegate;
        reporter->setDelegate(&delegate);
        reporter->setUserConfirmationHandler([](const QStringList &) { return false; });
        reporter->setReportsFolder(folder);
        reporter->processPendingReports();
        QVERIFY(!QFile::exists(report));
        QVERIFY(!QDir(folder + QStringLiteral("/Kept")).exists());
        QVERIFY(delegate.succeeded.isEmpty());
        reporter->setDelegate(nullptr);
    }
};

int main(int argc, char *argv[])
{
    const QByteArray child = qgetenv("HX_CRASH_CHILD");
    if (!child.isEmpty())
        return runChild(child);
    QCoreApplication app(argc, argv);
    tst_CrashReporter test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_CrashReporter.moc"
