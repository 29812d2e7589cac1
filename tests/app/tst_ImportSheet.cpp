// The import sheet in the running application: a backup file opened with the application
// lands in the sheet, the import button imports the chosen records and selects the last
// imported scan, and closing the sheet during a run leaves the store as it was.

#include "AlertShot.h"
#include "AppHarness.h"
#include "BinaryPropertyList.h"
#include "HXImportScanSheetTestAccess.h"
#include "HostileBackups.h"
#include "ImportSheetDriver.h"
#include "PanelsTestAccess.h"
#include "PlatformTestAccess.h"
#include "ShotPalette.h"
#include "TestParts.h"
#include "Waits.h"
#include "app/HXImportScanViewController.h"
#include "model/HXImportController.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Device.h"
#include "model/entities/Header.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/exchange/ScanBackupFile.h"
#include "model/store/FetchRequest.h"
#include "platform/PropertyListWriter.h"
#include "ui/exchange/HXExportController.h"
#include "ui/exchange/HXImportRecordsModel.h"
#include "ui/exchange/HXImportScanSheet.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/FilePanel.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QVariantMap scanRecord(const QString &name, int hostCount)
{
    QVariantList hosts;
    for (int i = 0; i < hostCount; ++i)
        hosts << QVariantMap { { "ip", QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1) },
            { "pings",
                QVariantList { QVariantMap { { "time", 1.5 }, { "date", QStringLiteral("2026-11-01 08:00") } },
                    QVariantMap { { "time", 2.5 }, { "date", QStringLiteral("2026-11-01 08:01") } } } } };
    return { { "name", name }, { "type", qint64(5) }, { "hosts", hosts }, { "networks", QVariantList() } };
}

} // namespace

using namespace ImportSheetDriver;

class tst_ImportSheet : public QObject
{
    Q_OBJECT

    AppHarness h;

    AppDelegate *launchWithWindow() { return ImportSheetDriver::launchWithWindow(h); }

    QString writeBackup(const QVariantList &records)
    {
        const QString path = h.env.appDataDir() + QStringLiteral("/../backup.halvexo");
        if (!PropertyListWriter::writeXmlFile(records, path))
            qFatal("cannot write the fixture");
        return path;
    }

    // With HALVEXO_SCREENSHOT_DIR set (under Xvfb with a window manager): the sheet over the
    // window as the screen shows it, in <name>.png.
    static void shootSheet(AppDelegate *d, QWidget *sheet, const QString &name)
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(hx::test::waitMs(400));
        const QRect area = d->mainWindow()->frameGeometry().united(sheet->frameGeometry());
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    QList<Scan *> scansNamed(AppDelegate *d, const QString &name)
    {
        QList<Scan *> result;
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == name)
                result << scan;
        return result;
    }

private Q_SLOTS:
    void init() { h.resetAccount(); }
    void cleanup() { h.end(); }

    void importChosenRecords()
    {
        AppDelegate *d = launchWithWindow();
        const QString path
            = writeBackup({ scanRecord(QStringLiteral("Office"), 3), scanRecord(QStringLiteral("Lab"), 2) });
        d->applicationOpenFiles({ path });
        QPointer<HXImportScanSheet> sheet = d->importScanViewController()->sheet();
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QVERIFY(sheet->isVisible());
        QCOMPARE(rows(sheet), 2);
        QCOMPARE(text(sheet, 0), QStringLiteral("Office"));
        // Untick the second record.
        QVERIFY(importBox(sheet, 1).isChecked());
        clickCheckBox(sheet, 1);
        QVERIFY(!importBox(sheet, 1).isChecked());
        // With HALVEXO_SCREENSHOT_DIR set: the sheet over the window, light and dark.
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            const QPalette light = QApplication::palette();
            for (const bool dark : { false, true }) {
                QApplication::setPalette(dark ? shotPalette(true) : light);
                QTest::qWait(hx::test::waitMs(200));
                sheet->grab().save(dir
                    + (dark ? QStringLiteral("/import-sheet-dark.png") : QStringLiteral("/import-sheet-light.png")));
            }
            QApplication::setPalette(light);
        }
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 20000);
        HX_TRY_COMPARE(scansNamed(d, QStringLiteral("Office")).size(), 1, 5000);
        QVERIFY(scansNamed(d, QStringLiteral("Lab")).isEmpty());
        Scan *office = scansNamed(d, QStringLiteral("Office")).first();
        QCOMPARE(office->devices().size(), 3);
        // The window's context reads the imported pings from the store.
        for (Device *host : office->devices())
            QCOMPARE(host->toMany(QStringLiteral("pings")).size(), 2);
        QCOMPARE(d->managedObjectContext()->countForFetch(FetchRequest(QStringLiteral("Ping"))), 6);
        HX_TRY_COMPARE(d->scansTreeController()->selectedObject(), office, 5000);
        // The log counts what the scan brought, not each value.
        QCOMPARE(h.logged(QStringLiteral("Imported Office: 3 hosts, 6 pings, 0 log lines")), 1);
        QVERIFY(h.log.filter(QStringLiteral("pingTime")).isEmpty());
        QVERIFY(!HXImportController::sharedInstance()->isDoingAnImport());
    }

    void closeDuringTheRunSavesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Close") << false;
        QTest::newRow("Escape") << true;
    }
    void closeDuringTheRunSavesNothing()
    {
        QFETCH(bool, escape);
        AppDelegate *d = launchWithWindow();
        const QString path = writeBackup({ scanRecord(QStringLiteral("Big"), 3000) });
        d->applicationOpenFiles({ path });
        QPointer<HXImportScanSheet> sheet = d->importScanViewController()->sheet();
        HX_TRY_VERIFY(sheet && sheet->importButton()->isEnabled(), 5000);
        const int devicesBefore = d->managedObjectContext()->countForFetch(FetchRequest(Device::entityName()));
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        QVERIFY(sheet->isRunning());
        if (escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::LeftButton);
        QVERIFY(!sheet->isVisible());
        HX_TRY_VERIFY(!sheet, 20000); // gone once the run has stopped
        QVERIFY(!HXImportController::sharedInstance()->isDoingAnImport());
        QVERIFY(scansNamed(d, QStringLiteral("Big")).isEmpty());
        QCOMPARE(d->managedObjectContext()->countForFetch(FetchRequest(Device::entityName())), devicesBefore);
    }

    // A file that cannot be read: an alert over the sheet names the file and the reason, then
    // the sheet closes and nothing is imported.
    void unreadableFileIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QByteArray backup = PropertyListWriter::toXml(QVariantList { scanRecord(QStringLiteral("Office"), 3) });
        QTest::newRow("dictionary") << PropertyListWriter::toXml(QVariantMap { { "not", "a list" } })
                                    << QStringLiteral("The file holds no list of scans.");
        QTest::newRow("truncated") << backup.left(backup.size() / 2)
                                   << QStringLiteral("The file is damaged or is not a Halvexo backup.");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("The file is empty.");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("No such file or directory");
    }
    void unreadableFileIsRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        AppDelegate *d = launchWithWindow();
        const int scansBefore = d->managedObjectContext()->countForFetch(FetchRequest(Scan::entityName()));
        const QString path = h.env.root() + QStringLiteral("/broken.halvexo");
        QFile::remove(path);
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        d->applicationOpenFiles({ path });
        QPointer<HXImportScanSheet> sheet = d->importScanViewController()->sheet();
        QVERIFY(sheet);
        QWidget *shown = sheet;
        HX_TRY_COMPARE(h.alerts.size(), 1, 5000);
        const AlertRequest alert = h.alerts.first();
        QCOMPARE(alert.message, QStringLiteral("The file \u201cbroken.halvexo\u201d cannot be imported."));
        QCOMPARE(alert.informativeText, reason);
        QCOMPARE(alert.parent, shown);
        HX_TRY_VERIFY(!sheet, 5000);
        QCOMPARE(h.logged(QStringLiteral("ERROR: wefD4dddd")), 1);
        QCOMPARE(d->managedObjectContext()->countForFetch(FetchRequest(Scan::entityName())), scansBefore);
    }

    // Reading a file in the sheet and closing it adds nothing to the store, not even the
    // sidebar's sections; a section comes with the first imported scan of its kind.
    void readingAFileChangesNothing()
    {
        AppDelegate *d = launchWithWindow();
        QVariantMap network = scanRecord(QStringLiteral("Home"), 1);
        network.insert(QStringLiteral("type"), qint64(0));
        const QString path = writeBackup({ network, scanRecord(QStringLiteral("Lab"), 1) });
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QCOMPARE(rows(sheet), 2);
        QTest::mouseClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet, 5000);
        d->terminate();
        AppHarness::closeMainWindow();
        h.end();
        h.withStore([](ManagedObjectContext &context) {
            QVERIFY(!existingHeaderWith(HeaderType::Networks, &context));
            for (Scan *scan : context.fetch<Scan>(FetchRequest(Scan::entityName())))
                QVERIFY(scan->name() != QStringLiteral("Home") && scan->name() != QStringLiteral("Lab"));
        });

        d = h.launch();
        h.clock.advance(1100);
        HX_TRY_VERIFY(d->mainWindow(), 5000);
        sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        clickCheckBox(sheet, 1);
        QVERIFY(!importBox(sheet, 1).isChecked());
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 20000);
        HX_TRY_COMPARE(scansNamed(d, QStringLiteral("Home")).size(), 1, 5000);
        Header *section = scansNamed(d, QStringLiteral("Home")).first()->header();
        QVERIFY(section && section->type() == HeaderType::Networks);
        QCOMPARE(existingHeaderWith(HeaderType::Networks, d->managedObjectContext()), section);
    }

    // A second file while the sheet is open, and files the sheet does not take: an alert names
    // the file and the reason; the sheet keeps its own file.
    void secondFileWhileTheSheetIsOpen()
    {
        AppDelegate *d = launchWithWindow();
        const QString path = writeBackup({ scanRecord(QStringLiteral("Office"), 1) });
        d->applicationOpenFiles({ path });
        QPointer<HXImportScanSheet> sheet = d->importScanViewController()->sheet();
        HX_TRY_VERIFY(sheet && sheet->importButton()->isEnabled(), 5000);
        const QString second = h.env.root() + QStringLiteral("/second.halvexo");
        QVERIFY(QFile::copy(path, second));
        d->applicationOpenFiles({ second });
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(
            h.alerts.first().message, QStringLiteral("The file \u201csecond.halvexo\u201d cannot be imported now."));
        QCOMPARE(h.alerts.first().informativeText,
            QStringLiteral("The import of \u201cbackup.halvexo\u201d is still open. Finish or close it, then open this "
                           "file again."));
        QCOMPARE(h.alerts.first().parent, static_cast<QWidget *>(sheet));
        QCOMPARE(d->importScanViewController()->sheet(), sheet.data());
        QVERIFY(sheet->isVisible());
        QCOMPARE(text(sheet, 0), QStringLiteral("Office"));
    }

    // Only the backup's extension, in lower case, lands in the sheet, opened with the application
    // or chosen in File > Import…'s panel; any other file gets a beep and an alert that names it
    // and the extension taken.
    void fileNamesTheSheetTakes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("backup") << "Office.halvexo" << true;
        QTest::newRow("upper case") << "Upper.HALVEXO" << false;
        QTest::newRow("mixed case") << "Mixed.Halvexo" << false;
        QTest::newRow("xml") << "Scans.xml" << false;
        QTest::newRow("text") << "notes.txt" << false;
        QTest::newRow("no extension") << "backup" << false;
    }
    void fileNamesTheSheetTakes()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        AppDelegate *d = launchWithWindow();
        const QString path = h.env.root() + QLatin1Char('/') + name;
        QFile::remove(path);
        QVERIFY(QFile::copy(writeBackup({ scanRecord(QStringLiteral("Office"), 1) }), path));
        for (const bool throughTheMenu : { false, true }) {
            const int beeps = AlertSoundTestAccess::beepCount();
            h.alerts.clear();
            QPointer<HXImportScanSheet> sheet;
            if (throughTheMenu)
                sheet = importThroughTheMenu(d, path);
            else {
                d->applicationOpenFiles({ path });
                sheet = d->importScanViewController()->sheet();
            }
            if (!taken) {
                QVERIFY(!sheet);
                QCOMPARE(AlertSoundTestAccess::beepCount(), beeps + 1);
                QCOMPARE(h.alerts.size(), 1);
                QCOMPARE(h.alerts.first().message, QStringLiteral("The file “%1” cannot be imported.").arg(name));
                // An XML backup is told what to do; any other file which extension is taken.
                QCOMPARE(h.alerts.first().informativeText,
                    name.endsWith(QLatin1String(".xml"))
                        ? QStringLiteral("Halvexo imports backup files whose names end in “.halvexo”. To import a "
                                         "backup saved with File ▸ Export ▸ Backup of All Scans as XML…, rename the "
                                         "file so that its name ends in “.halvexo” and import it again.")
                        : QStringLiteral(
                            "Halvexo imports backup files whose names end in “.halvexo” (in lower case)."));
                QCOMPARE(h.alerts.first().parent, d->mainWindow());
                continue;
            }
            QVERIFY(sheet);
            HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
            QCOMPARE(text(sheet, 0), QStringLiteral("Office"));
            QVERIFY(h.alerts.isEmpty());
            QTest::mouseClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::LeftButton);
            HX_TRY_VERIFY(!sheet, 5000);
        }
        QCOMPARE(h.logged(QStringLiteral("WARNING: #6gOhuY - filetype ")), taken ? 0 : 2);
    }

    // Records the import cannot take are listed unticked, cannot be ticked, and say why in a
    // user's words. A public address a command could take for an option is left out and named;
    // its scan comes in with its hosts and pings, as does one whose address is merely no address.
    void recordsThatCannotBeImported()
    {
        AppDelegate *d = launchWithWindow();
        QVariantMap unknownKind = scanRecord(QStringLiteral("Eleven"), 1);
        unknownKind.insert(QStringLiteral("type"), qint64(11));
        QVariantMap option = scanRecord(QStringLiteral("Option"), 2);
        option.insert(QStringLiteral("ipOrDomain"), QStringLiteral("-oProxyCommand=sh"));
        QVariantMap router = scanRecord(QStringLiteral("Router"), 1);
        router.insert(QStringLiteral("ipOrDomain"), QStringLiteral("my router"));
        const QString path = writeBackup({ unknownKind, scanRecord(QStringLiteral("Office"), 1), option, router });
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        const ImportBox refused = importBox(sheet, 0);
        QVERIFY(!refused.isChecked() && !refused.isEnabled());
        QVERIFY2(refused.toolTip().contains(QStringLiteral("“Eleven”")), qPrintable(refused.toolTip()));
        for (const int row : { 1, 2, 3 })
            QVERIFY(importBox(sheet, row).isChecked() && importBox(sheet, row).isEnabled());
        QVERIFY(HXImportScanSheetTestAccess::problemsLabel(sheet)->isVisible());
        QCOMPARE(HXImportScanSheetTestAccess::problemsLabel(sheet)->text(),
            QStringLiteral("These scans of “backup.halvexo” cannot be imported:\n"
                           "The scan “Eleven” is of a kind this version does not know (11); only network scans and "
                           "custom scans can be imported.\n\n"
                           "Left out of the import:\n"
                           "The scan “Option” is imported without its public address “-oProxyCommand=sh”: a command "
                           "could take it for an option or more than one argument."));
        shootSheet(d, sheet, QStringLiteral("import-sheet-refused-records"));
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 20000);
        HX_TRY_COMPARE(scansNamed(d, QStringLiteral("Office")).size(), 1, 5000);
        QVERIFY(scansNamed(d, QStringLiteral("Eleven")).isEmpty());
        QCOMPARE(scansNamed(d, QStringLiteral("Option")).size(), 1);
        Scan *optionScan = scansNamed(d, QStringLiteral("Option")).first();
        QVERIFY(optionScan->ipOrDomain().isNull());
        QCOMPARE(optionScan->devices().size(), 2);
        for (Device *host : optionScan->devices())
            QCOMPARE(host->toMany(QStringLiteral("pings")).size(), 2);
        QCOMPARE(scansNamed(d, QStringLiteral("Router")).size(), 1);
        QCOMPARE(scansNamed(d, QStringLiteral("Router")).first()->ipOrDomain().toString(), QStringLiteral("my router"));
        QCOMPARE(scansNamed(d, QStringLiteral("Router")).first()->devices().size(), 1);
        QCoreApplication::processEvents();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w))
                QVERIFY2(!box->isVisible(), qPrintable(box->text()));
        QCOMPARE(h.logged(QStringLiteral("WARNING: #xB4kR1")), 0);
    }

    // However many records the sheet explains, it keeps rows of the table to choose from, and
    // every line of the explanation can be read: on screen at once when few, scrolled to when
    // they are more than the sheet has room for.
    void problemsLeaveTheTableItsRows_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<int>("leftOut");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("one of each") << 1 << 1 << false;
        QTest::newRow("as many as are listed") << 14 << 14 << true;
    }
    void problemsLeaveTheTableItsRows()
    {
        QFETCH(int, refused);
        QFETCH(int, leftOut);
        QFETCH(bool, scrolls);
        AppDelegate *d = launchWithWindow();
        QVariantList records;
        for (int i = 0; i < 40; ++i) {
            QVariantMap record = scanRecord(QStringLiteral("Scan %1").arg(i + 1), 1);
            if (i < refused)
                record.insert(QStringLiteral("monitoringIntervall"), qint64(-1 - i));
            else if (i < refused + leftOut)
                record.insert(QStringLiteral("ipOrDomain"), QStringLiteral("-oOption%1").arg(i));
            records << record;
        }
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, writeBackup(records));
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QLabel *problems = HXImportScanSheetTestAccess::problemsLabel(sheet);
        QVERIFY(problems->isVisible());
        HXLeanTableView *table = sheet->tableView();
        auto *area = qobject_cast<QAbstractScrollArea *>(problems->parentWidget()->parentWidget());
        QVERIFY(area);
        const auto unreadable = [&]() -> QString {
            if (table->viewport()->height() < 5 * table->lineHeight(0))
                return QStringLiteral("%1 px for rows of %2 px")
                    .arg(table->viewport()->height())
                    .arg(table->lineHeight(0));
            // The label has the height of all its lines; the part of it on screen is all of
            // it, or what its area shows of it with a way to scroll to the rest.
            const int lines = problems->heightForWidth(problems->width());
            if (problems->height() < lines)
                return QStringLiteral("%1 px for lines of %2 px").arg(problems->height()).arg(lines);
            const int shown = problems->visibleRegion().boundingRect().height();
            const int hidden = problems->height() - shown;
            if ((hidden > 0) != scrolls || area->verticalScrollBar()->isVisible() != scrolls
                || (scrolls && area->verticalScrollBar()->maximum() != hidden))
                return QStringLiteral("%1 px of %2 shown, scrolling up to %3 px")
                    .arg(shown)
                    .arg(problems->height())
                    .arg(area->verticalScrollBar()->isVisible() ? area->verticalScrollBar()->maximum() : 0);
            return QString();
        };
        HX_TRY_VERIFY2(unreadable().isEmpty(), qPrintable(unreadable()), 5000);
        shootSheet(d, sheet, QStringLiteral("import-sheet-problems-%1").arg(QTest::currentDataTag()));
        QTest::mouseClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet, 5000);
    }

    // A binary backup of what Back Up All Scans wrote, with keys no backup holds: a key with
    // U+0000 in a scan's dictionary and in a host's, and a scan that gives its name twice.
    // File > Import… lists each such scan with its reason and imports the others; the name the
    // sheet shows for the scan with two names is the one its reason gives.
    void keysABackupCannotHold()
    {
        h.withStore([](ManagedObjectContext &context) {
            const QList<std::pair<QString, QString>> scans { { QStringLiteral("Office"), QStringLiteral("127.0.5.1") },
                { QStringLiteral("Lab"), QStringLiteral("127.0.5.2") },
                { QStringLiteral("Shelf"), QStringLiteral("127.0.5.3") },
                { QStringLiteral("Plain"), QStringLiteral("127.0.5.4") } };
            for (const auto &[name, ip] : scans) {
                auto *scan = context.insert<Scan>();
                scan->setType(ScanType::Custom);
                scan->setName(name);
                auto *host = context.insert<Device>();
                host->setIp(ip);
                host->setScan(scan);
            }
            QVERIFY(context.save());
        });
        AppDelegate *d = h.launch();
        h.clock.advance(1100);
        HX_TRY_VERIFY(d->mainWindow(), 5000);
        QAction *backup = nullptr;
        QMenu *file = d->mainMenus().first();
        Q_EMIT file->aboutToShow();
        for (QAction *action : file->actions()) {
            if (QMenu *sub = action->menu())
                Q_EMIT sub->aboutToShow();
            for (QAction *item : action->menu() ? action->menu()->actions() : QList<QAction *> { action })
                if (item->objectName() == QLatin1String("exportAsHALVEXO"))
                    backup = item;
        }
        QVERIFY(backup && backup->isEnabled());
        const QString written = h.env.root() + QStringLiteral("/written.halvexo");
        QSignalSpy finished(HXExportController::sharedInstance(), &HXExportController::exportFinished);
        FilePanelTestAccess::setHandler([written](const FilePanelRequest &) { return written; });
        backup->trigger();
        FilePanelTestAccess::setHandler({});
        HX_TRY_VERIFY(finished.contains(QVariantList { written, true }), 20000);
        const std::optional<QVariantList> records = scanbackup::readRecords(written);
        QVERIFY(records);

        using BinaryPropertyList::entries;
        const QString nulKey = QStringLiteral("n\u00f6te") + QChar(0) + QStringLiteral("x");
        QVariantList hostile;
        for (const QVariant &value : *records) {
            const QVariantMap record = value.toMap();
            const QString name = record.value(QStringLiteral("name")).toString();
            if (name == QLatin1String("Office")) {
                hostile << QVariant::fromValue(entries(record, { { nulKey, QStringLiteral("kept?") } }));
            } else if (name == QLatin1String("Lab")) {
                QVariantMap deeper = record;
                const QVariantMap host = record.value(QStringLiteral("hosts")).toList().first().toMap();
                deeper.insert(QStringLiteral("hosts"),
                    QVariantList { QVariant::fromValue(entries(host, { { nulKey, qint64(1) } })) });
                hostile << deeper;
            } else if (name == QLatin1String("Shelf")) {
                hostile << QVariant::fromValue(
                    entries(record, { { QStringLiteral("name"), QStringLiteral("Shelf 2") } }));
            } else {
                hostile << record;
            }
        }
        const QString path = h.env.root() + QStringLiteral("/hostile.halvexo");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(BinaryPropertyList::write(hostile));
        out.close();

        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QCOMPARE(rows(sheet), hostile.size());
        const QMap<QString, QString> reasons {
            { QStringLiteral("Office"),
                QStringLiteral("The scan “Office” holds a value whose name contains a null character (U+0000).") },
            { QStringLiteral("Lab"),
                QStringLiteral("The scan “Lab” holds a value whose name contains a null character (U+0000).") },
            { QStringLiteral("Shelf"), QStringLiteral("The scan “Shelf” holds two values named “name”.") },
        };
        QStringList listed;
        for (int row = 0; row < rows(sheet); ++row) {
            const QString name = text(sheet, row);
            const ImportBox box = importBox(sheet, row);
            QCOMPARE(box.toolTip(), reasons.value(name));
            QCOMPARE(box.isEnabled(), !reasons.contains(name));
            QCOMPARE(box.isChecked(), !reasons.contains(name));
            if (reasons.contains(name))
                listed << reasons.value(name);
        }
        QCOMPARE(listed.size(), 3);
        QCOMPARE(HXImportScanSheetTestAccess::problemsLabel(sheet)->text(),
            QStringLiteral("These scans of “hostile.halvexo” cannot be imported:\n") + listed.join(u'\n'));
        shootSheet(d, sheet, QStringLiteral("import-sheet-hostile-keys"));

        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 20000);
        HX_TRY_COMPARE(scansNamed(d, QStringLiteral("Plain")).size(), 2, 5000);
        for (const QString &name : { QStringLiteral("Office"), QStringLiteral("Lab"), QStringLiteral("Shelf") })
            QCOMPARE(scansNamed(d, name).size(), 1); // only the scan that was there
        QVERIFY(scansNamed(d, QStringLiteral("Shelf 2")).isEmpty());
        QCOMPARE(h.logged(QStringLiteral("WARNING: #xB4kR1")), 0);
    }

    // Backups nested far deeper than any backup is (libplist builds and frees its trees
    // recursively): File > Import… refuses the file with the reason; the application lives
    // on, and the menu imports the next file.
    void deeplyNestedBackups_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("XML 200000 deep") << HostileBackups::nestedXml(200000);
        QTest::newRow("binary 100000 deep") << HostileBackups::nestedBinary(100000);
    }
    void deeplyNestedBackups()
    {
        QFETCH(QByteArray, bytes);
        AppDelegate *d = launchWithWindow();
        const QString path = h.env.root() + QStringLiteral("/deep.halvexo");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_COMPARE(h.alerts.size(), 1, 60000);
        QCOMPARE(h.alerts.first().message, QStringLiteral("The file “deep.halvexo” cannot be imported."));
        QCOMPARE(h.alerts.first().informativeText,
            QStringLiteral("The file holds values nested deeper than a backup has them."));
        HX_TRY_VERIFY(!sheet, 5000);
        sheet = importThroughTheMenu(d, writeBackup({ scanRecord(QStringLiteral("Office"), 1) }));
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QCOMPARE(text(sheet, 0), QStringLiteral("Office"));
    }

    // A scan name of 50 MB in a binary backup: the record is refused as any text over a million
    // characters is, and what the sheet lays out of the name is short; the other record imports.
    void hugeScanName()
    {
        AppDelegate *d = launchWithWindow();
        const QString path = h.env.root() + QStringLiteral("/huge.halvexo");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(HostileBackups::longScanName(50 << 20, { scanRecord(QStringLiteral("Office"), 1) }));
        }
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 120000);
        QVERIFY(h.alerts.isEmpty());
        QCOMPARE(rows(sheet), 2);
        const QString shownName = text(sheet, 0);
        QCOMPARE(shownName, QString(299, QLatin1Char('A')) + QChar(0x2026));
        const QString reason = QStringLiteral("The scan “%1…” holds a text longer than a million characters (“%1…”).")
                                   .arg(QString(59, QLatin1Char('A')));
        const ImportBox refused = importBox(sheet, 0);
        QVERIFY(!refused.isEnabled() && !refused.isChecked());
        QCOMPARE(refused.toolTip(), reason);
        QCOMPARE(HXImportScanSheetTestAccess::problemsLabel(sheet)->text(),
            QStringLiteral("These scans of “huge.halvexo” cannot be imported:\n") + reason);
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 60000);
        HX_TRY_COMPARE(scansNamed(d, QStringLiteral("Office")).size(), 1, 5000);
    }

    // Texts of a record the import takes (under a million characters) are shortened wherever
    // the sheet lays them out: the name in the table, the status line and the question about a
    // network that already has a scan.
    void longTextsOfAnImportedRecord()
    {
        h.withStore([](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::NetworkScan);
            scan->setName(QStringLiteral("Home"));
            auto *network = context.insert<Network>();
            network->setMacAddress(QStringLiteral("02:00:5e:10:00:01"));
            network->setIpAddress(QStringLiteral("198.18.0.1"));
            scan->addNetwork(network);
            QVERIFY(context.save());
        });
        AppDelegate *d = h.launch();
        h.clock.advance(1100);
        HX_TRY_VERIFY(d->mainWindow(), 5000);
        const QString name(400000, QLatin1Char('S'));
        const QString networkName(400000, QLatin1Char('N'));
        QVariantMap record = scanRecord(name, 1);
        record.insert(QStringLiteral("type"), qint64(0));
        record.insert(QStringLiteral("networks"),
            QVariantList { QVariantMap {
                { "macAddress", "02:00:5e:10:00:01" }, { "ipAddress", "198.18.0.1" }, { "name", networkName } } });
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, writeBackup({ record }));
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 60000);
        QCOMPARE(text(sheet, 0), name.left(299) + QChar(0x2026));
        QVERIFY(importBox(sheet, 0).isChecked());

        // The question runs its own loop: it is answered from a timer.
        QString question, statusWhileAsked;
        QTimer answer;
        answer.setInterval(50);
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible() || box->text() != QLatin1String("Potential duplicate found."))
                    continue;
                question = box->informativeText();
                statusWhileAsked = sheet ? sheet->statusText() : QString();
                answer.stop();
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == QLatin1String("Skip"))
                        button->click();
            }
        });
        answer.start();
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!question.isEmpty(), 60000);
        QCOMPARE(question,
            QStringLiteral("There is already a Network Scan for the Network with the name \"%1\".")
                .arg(networkName.left(299) + QChar(0x2026)));
        QCOMPARE(statusWhileAsked, QStringLiteral("Importing: ") + name.left(288) + QChar(0x2026));
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 60000);
        QVERIFY(scansNamed(d, name).isEmpty());
    }

    // With HALVEXO_SCREENSHOT_DIR set (under Xvfb): the refusal over the sheet, light and dark.
    void refusalShots()
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("no HALVEXO_SCREENSHOT_DIR");
        AppDelegate *d = launchWithWindow();
        const QString path = h.env.root() + QStringLiteral("/Office backup.halvexo");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(PropertyListWriter::toXml(QVariantList { scanRecord(QStringLiteral("Office"), 3) }).left(900));
        file.close();
        AlertTestAccess::setHandler({}); // the real alert
        const QPalette light = QApplication::palette();
        for (const bool dark : { false, true }) {
            QApplication::setPalette(dark ? shotPalette(true) : light);
            QVERIFY(shootMessageBox(
                dir + (dark ? QStringLiteral("/import-refusal-dark.png") : QStringLiteral("/import-refusal-light.png")),
                [d](QMessageBox *box) { return d->mainWindow()->frameGeometry().united(box->frameGeometry()); },
                [](QMessageBox *box) {
                    box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click()
                                                 : box->buttons().first()->click();
                },
                [&] { d->applicationOpenFiles({ path }); }));
            HX_TRY_VERIFY(!d->importScanViewController()->sheet(), 5000);
        }
        QApplication::setPalette(light);
    }

    // A file of 300 records whose wider kind, host count and target come after the first 100
    // (the rows the sheet lays out): those columns still show each text whole. With
    // HALVEXO_SCREENSHOT_DIR set (under Xvfb with a window manager): the sheet at its top and
    // scrolled to its end, light and dark.
    void textsPastTheFirstRowsFit()
    {
        const QString longName = QStringLiteral("Second floor printers, phones and meeting rooms");
        h.withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(longName);
            context.save();
        });
        AppDelegate *d = launchWithWindow();
        QVariantList records;
        for (int i = 0; i < 300; ++i) {
            QVariantMap record = scanRecord(QStringLiteral("Scan %1").arg(i + 1), i == 299 ? 1000 : 1 + i % 3);
            if (i >= 150) {
                record.insert(QStringLiteral("addHostsToScan"), longName);
                record.insert(QStringLiteral("type"), qint64(i % 2 ? 5 : 0));
            }
            records << record;
        }
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, writeBackup(records));
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QTableView *table = sheet->tableView();
        for (const int column : { HXImportRecordsModel::KindColumn, HXImportRecordsModel::HostsColumn,
                 HXImportRecordsModel::TargetColumn })
            for (const int row : { 298, 299 }) {
                const QModelIndex index = table->model()->index(row, column);
                QVERIFY2(table->columnWidth(column) >= table->sizeHintForIndex(index).width(),
                    qPrintable(QStringLiteral("\"%1\" in %2 px").arg(index.data().toString()).arg(table->columnWidth(column))));
            }
        const QPalette light = QApplication::palette();
        for (const bool dark : { false, true }) {
            QApplication::setPalette(dark ? shotPalette(true) : light);
            const QString palette = dark ? QStringLiteral("dark") : QStringLiteral("light");
            sheet->tableView()->scrollToTop();
            shootSheet(d, sheet, QStringLiteral("import-sheet-300-top-") + palette);
            sheet->tableView()->scrollToBottom();
            shootSheet(d, sheet, QStringLiteral("import-sheet-300-end-") + palette);
        }
        QApplication::setPalette(light);
        QTest::mouseClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet, 5000);
    }

    // Return while the file is read does not close the sheet (not even with the focus on
    // Close); once the records are listed it presses Import.
    void returnKey()
    {
        AppDelegate *d = launchWithWindow();
        // A pipe: the sheet reads until the test has written the file.
        const QString path = h.env.root() + QStringLiteral("/slow.halvexo");
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QFile writer(path);
        bool written = false;
        const auto finishWriting = qScopeGuard([&] {
            // A read still waiting for the file ends (without blocking when there is none).
            const int fd = written ? -1 : ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        d->applicationOpenFiles({ path });
        QPointer<HXImportScanSheet> sheet = d->importScanViewController()->sheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->statusText(), QStringLiteral("Reading file…"));
        QVERIFY(!sheet->importButton()->isEnabled());
        QTest::keyClick(sheet, Qt::Key_Return);
        HXImportScanSheetTestAccess::closeButton(sheet)->setFocus();
        QTest::keyClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::Key_Return);
        QTest::keyClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::qWait(hx::test::waitMs(100));
        QVERIFY(sheet && sheet->isVisible());

        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write(PropertyListWriter::toXml(QVariantList { scanRecord(QStringLiteral("Office"), 2) }));
        writer.close();
        written = true;
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QVERIFY(scansNamed(d, QStringLiteral("Office")).isEmpty());
        QTest::keyClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::Key_Return);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 20000);
        HX_TRY_COMPARE(scansNamed(d, QStringLiteral("Office")).size(), 1, 5000);
    }
};

HALVEXO_TEST_MAIN_PARTS(tst_ImportSheet)
#include "tst_ImportSheet.moc"
