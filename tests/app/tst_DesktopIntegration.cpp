#include "SetupSkip.h"
#include "TestEnvironment.h"
#include "Waits.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// The launcher entry and the MIME type of backup files, as a desktop reads them.
class tst_DesktopIntegration : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;
    QString resource(const QString &name) const
    {
        return qEnvironmentVariable("HALVEXO_SOURCE_DIR") + QStringLiteral("/resources/") + name;
    }
    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void launcherEntryValidates()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            HX_SKIP_WITHOUT_SETUP("desktop-file-validate is not installed (scripts/install-deps)");
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, { resource(QStringLiteral("halvexo.desktop")) });
        QVERIFY(validate.waitForFinished(hx::test::waitMs(30000)));
        const QByteArray output = validate.readAll();
        QVERIFY2(validate.exitCode() == 0 && output.trimmed().isEmpty(), output.constData());
    }

    void backupFilesOpenInHalvexo()
    {
        const QString desktop = read(resource(QStringLiteral("halvexo.desktop")));
        QVERIFY(!desktop.isEmpty());
        QVERIFY(desktop.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(desktop.contains(
            QRegularExpression(QStringLiteral("^Exec=halvexo %F$"), QRegularExpression::MultilineOption)));
        const QRegularExpressionMatch mime
            = QRegularExpression(QStringLiteral("^MimeType=([^;\\n]+);$"), QRegularExpression::MultilineOption)
                  .match(desktop);
        QVERIFY(mime.hasMatch());

        // Installed into this account's data folder, the type is known by its file name.
        const QString packages = m_env.dataHome() + QStringLiteral("/mime/packages");
        QVERIFY(QDir().mkpath(packages));
        QVERIFY(QFile::copy(resource(QStringLiteral("halvexo-mime.xml")), packages + QStringLiteral("/halvexo.xml")));
        QMimeDatabase db;
        const QMimeType type = db.mimeTypeForFile(QStringLiteral("/tmp/home.halvexo"), QMimeDatabase::MatchExtension);
        QCOMPARE(type.name(), mime.captured(1));
        QVERIFY(type.suffixes().contains(QStringLiteral("halvexo")));
        // The application takes the extension in lower case only: the desktop offers no other.
        QVERIFY(db.mimeTypeForFile(QStringLiteral("/tmp/HOME.HALVEXO"), QMimeDatabase::MatchExtension).name()
            != mime.captured(1));
    }
};

QTEST_GUILESS_MAIN(tst_DesktopIntegration)
#include "tst_DesktopIntegration.moc"
