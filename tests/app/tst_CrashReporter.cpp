#include "AppTestAccess.h"
#include "PanelsTestAccess.h"
#include "TestEnvironment.h"
#include "Waits.h"
#include "app/CrashReportDialog.h"
#include "app/CrashReporter.h"
#include "platform/UserDefaults.h"
#include "ui/widgets/Alert.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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
    static inline const int kChildMs = hx::test::waitMs(80 * 1000);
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
            return CrashReporter::Decision::Keep;
        });
        const QString base = QFileInfo(report).completeBaseName();
        // The handlers stay the sanitizers' here: only the pending reports are handled.
        CrashReporterTestAccess::setReportsFolder(reporter, folder);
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
        using D = CrashReporter::Decision;
        QTest::addColumn<D>("decision");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("description"); // null: none held
        QTest::newRow("kept with a description")
            << D::Keep << QStringLiteral(" It froze\nwhile scanning ") << QStringLiteral(" It froze\nwhile scanning ");
        QTest::newRow("kept, nothing typed") << D::Keep << QStringLiteral(" \n ") << QString();
        QTest::newRow("discarded") << D::Discard << QStringLiteral("It froze") << QString();
        QTest::newRow("left for later") << D::Later << QString() << QString();
    }
    void dialogAnswers()
    {
        QFETCH(CrashReporter::Decision, decision);
        QFETCH(QString, typed);
        QFETCH(QString, description);
        const bool keep = decision == CrashReporter::Decision::Keep;
        UserDefaults *defaults = UserDefaults::standard();
        defaults->setString(QStringLiteral("Old Name"), QStringLiteral("CrashUserName"));
        CrashReportDialog dialog(defaults, QUrl(QStringLiteral("https://halvexo.example/privacy")));
        dialog.setUserProvidedDescription(QStringLiteral("left from before"));
        CrashReportDialogTestAccess::setPrompt(
            &dialog, [&](const CrashReportDialog &asking, const QStringList &reports) {
                CrashReportDialog::Answer answer;
                answer.decision = decision;
                answer.description = typed;
                answer.userName
                    = asking.userName() == QLatin1String("Old Name") ? QStringLiteral("New Name") : QString();
                answer.emailAddress = QStringLiteral("new@example.invalid");
                Q_UNUSED(reports);
                return answer;
            });
        QCOMPARE(dialog.confirm({ QStringLiteral("r.crash") }), decision);
        // The description is taken as typed: nothing is added to it.
        QCOMPARE(dialog.userProvidedDescription().value_or(QString()), description);
        QCOMPARE(dialog.userProvidedDescription().has_value(), !description.isNull());
        // A kept report's sender is remembered for the next one.
        QCOMPARE(dialog.userName(), keep ? QStringLiteral("New Name") : QStringLiteral("Old Name"));
        QCOMPARE(dialog.emailAddress(), keep ? QStringLiteral("new@example.invalid") : QString());
        defaults->removeObject(QStringLiteral("CrashUserName"));
        defaults->removeObject(QStringLiteral("CrashEmailAddress"));
    }

    // The prompt as a user meets it at start. Its buttons decide; Escape and the close box do
    // not: with nothing typed the report waits for the next start, and once something is typed
    // they ask first, and Cancel there gives the prompt back with the text as it was.
    void escapeKeepsWhatWasTyped_data()
    {
        using D = CrashReporter::Decision;
        QTest::addColumn<QString>("field"); // typed into
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("closeBox"); // else Escape
        QTest::addColumn<QList<int>>("answers"); // to the question, in turn
        QTest::addColumn<D>("decision");
        const QString description = QStringLiteral("crashDescription");
        QTest::newRow("nothing typed, Escape") << description << QString() << false << QList<int>() << D::Later;
        QTest::newRow("nothing typed, close box") << description << QString() << true << QList<int>() << D::Later;
        QTest::newRow("typed, Escape, Cancel, then Keep")
            << description << QStringLiteral("It froze") << false << QList<int> { 2, 0 } << D::Keep;
        QTest::newRow("typed, close box, Cancel, then Discard")
            << description << QStringLiteral("It froze") << true << QList<int> { 2, 1 } << D::Discard;
        QTest::newRow("a name alone, Escape, Cancel, then Keep")
            << QStringLiteral("crashUserName") << QStringLiteral("Ada") << false << QList<int> { 2, 0 } << D::Keep;
        QTest::newRow("an address alone, close box, Cancel, then Keep")
            << QStringLiteral("crashEmailAddress") << QStringLiteral("ada@example.invalid") << true << QList<int> { 2, 0 }
            << D::Keep;
    }
    void escapeKeepsWhatWasTyped()
    {
        using D = CrashReporter::Decision;
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, closeBox);
        QFETCH(QList<int>, answers);
        QFETCH(D, decision);
        QTemporaryDir reports(m_env.root() + QStringLiteral("/prompt-XXXXXX"));
        QVERIFY(reports.isValid());
        const QString folder = reports.path();
        const QString report = folder + QStringLiteral("/2026-12-15-010203.crash");
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("Halvexo crashed\n") > 0);
        file.close();

        QList<AlertRequest> questions;
        AlertTestAccess::setHandler([&](const AlertRequest &request) {
            questions << request;
            return answers.isEmpty() ? 2 : answers.takeFirst();
        });
        auto restore = qScopeGuard([] { AlertTestAccess::setHandler({}); });
        UserDefaults::standard()->setString(QStringLiteral("Old Name"), QStringLiteral("CrashUserName"));
        UserDefaults::standard()->removeObject(QStringLiteral("CrashEmailAddress"));
        auto forget = qScopeGuard([] {
            UserDefaults::standard()->removeObject(QStringLiteral("CrashUserName"));
            UserDefaults::standard()->removeObject(QStringLiteral("CrashEmailAddress"));
        });
        CrashReportDialog dialog(UserDefaults::standard(), QUrl());
        CrashReporter *reporter = CrashReporter::instance();
        RecordingDelegate delegate;
        reporter->setDelegate(&delegate);
        CrashReporterTestAccess::setReportsFolder(reporter, folder);
        reporter->setUserConfirmationHandler([&dialog](const QStringList &reports) { return dialog.confirm(reports); });

        QString textAfterCancel;
        bool promptStayed = false;
        QTimer::singleShot(0, [&] {
            QWidget *prompt = QApplication::activeModalWidget();
            if (!prompt)
                return;
            auto *input = prompt->findChild<QWidget *>(field);
            QTest::keyClicks(input, typed);
            if (closeBox)
                prompt->close();
            else
                QTest::keyClick(input, Qt::Key_Escape);
            if (!prompt->isVisible())
                return;
            promptStayed = true;
            textAfterCancel = input->property(qobject_cast<QLineEdit *>(input) ? "text" : "plainText").toString();
            // The answer comes from the prompt's own buttons now.
            const bool keep = answers.value(0) == 0;
            answers.clear();
            prompt->findChild<QPushButton *>(keep ? QStringLiteral("keepReportButton") : QStringLiteral("discardReportButton"))
                ->click();
        });
        reporter->processPendingReports();
        reporter->setDelegate(nullptr);
        reporter->setUserConfirmationHandler({});

        if (typed.isEmpty()) {
            QVERIFY(questions.isEmpty());
        } else {
            QCOMPARE(questions.size(), 1);
            QCOMPARE(questions.first().buttons,
                (QStringList { QStringLiteral("Keep Report"), QStringLiteral("Discard"), QStringLiteral("Cancel") }));
            QVERIFY(promptStayed);
            QCOMPARE(textAfterCancel, field == QLatin1String("crashUserName") ? QStringLiteral("Old Name") + typed : typed);
        }
        // Left for later, the report is where it was; kept, it is filed; discarded, it is gone.
        QCOMPARE(QFile::exists(report), decision == D::Later);
        QCOMPARE(reporter->pendingReports(), decision == D::Later ? QStringList { report } : QStringList());
        QCOMPARE(delegate.succeeded, decision == D::Keep ? QStringList { report } : QStringList());
        const auto kept = [&](const char *name) { return decision == D::Keep && field == QLatin1String(name); };
        QCOMPARE(dialog.userProvidedDescription().value_or(QString()), kept("crashDescription") ? typed : QString());
        // What was typed in the sender's fields is kept for the next report.
        QCOMPARE(dialog.userName(), kept("crashUserName") ? QStringLiteral("Old Name") + typed : QStringLiteral("Old Name"));
        QCOMPARE(dialog.emailAddress(), kept("crashEmailAddress") ? typed : QString());
    }

    void declinedReportsAreRemoved()
    {
        const QString folder = m_env.root() + QStringLiteral("/reports-c");
        const QString report = crashOnce(folder);
        QVERIFY(!report.isEmpty());
        CrashReporter *reporter = CrashReporter::instance();
        RecordingDelegate delegate;
        reporter->setDelegate(&delegate);
        reporter->setUserConfirmationHandler([](const QStringList &) { return CrashReporter::Decision::Discard; });
        CrashReporterTestAccess::setReportsFolder(reporter, folder);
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
    QApplication app(argc, argv);
    tst_CrashReporter test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_CrashReporter.moc"
