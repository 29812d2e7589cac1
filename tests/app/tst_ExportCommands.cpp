// The export menu, the share button's saves, printing and the backup file with its import,
// pressed as a user does in the real application delegate and main window. Save and open
// panels are answered by the panel's test handler, the print panel by a PDF printer.

#include "AppHarness.h"
#include "HXCSVColumnChooserTestAccess.h"
#include "HXImportScanSheetTestAccess.h"
#include "HXStatusbarViewControllerTestAccess.h"
#include "PanelsTestAccess.h"
#include "PlatformTestAccess.h"
#include "SavePanelDriver.h"
#include "ScanBackupJobTestAccess.h"
#include "ShotPalette.h"
#include "TestParts.h"
#include "Waits.h"
#include "app/HXImportScanViewController.h"
#include "model/DurationFormatter.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "model/exchange/ScanBackupFile.h"
#include "model/store/FetchRequest.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "ui/exchange/HXCSVColumnChooser.h"
#include "ui/exchange/HXExportController.h"
#include "ui/exchange/HXImportScanSheet.h"
#include "ui/exchange/HXPDFSettingsViewController.h"
#include "ui/exchange/ScanBackupJob.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/PrintPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMutex>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

HXMainWindowController *controller()
{
    return HXViewControllerManager::sharedInstance()->existingMainWindowController();
}

// The text of a PDF, one line per printed line.
QStringList pdfLines(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), path, QStringLiteral("-") });
    if (!process.waitForFinished(hx::test::waitMs(20000)) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList linesContaining(const QStringList &lines, const QString &text)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.contains(text))
            found << line;
    return found;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With HALVEXO_SCREENSHOT_DIR set: the sheet over the window and the screen, light and dark.
void shoot(QWidget *sheet, const QString &name)
{
    const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    const QPalette light = QApplication::palette();
    for (const bool dark : { false, true }) {
        QApplication::setPalette(dark ? shotPalette(true) : light);
        QTest::qWait(hx::test::waitMs(300));
        const QString file
            = dir + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
        sheet->grab().save(file + QStringLiteral(".png"));
        QProcess::execute(QStringLiteral("import"),
            { QStringLiteral("-window"), QStringLiteral("root"), file + QStringLiteral("-screen.png") });
    }
    QApplication::setPalette(light);
}

// The desktop's file manager on the test's session bus: records what it was asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;
    bool registerOnBus()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this, QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~FakeFileManager() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

// Records the status line's progress text each time its bar appears.
class ProgressWatch : public QObject
{
public:
    explicit ProgressWatch(HXStatusbarViewController *bar)
        : m_bar(bar)
    {
        HXStatusbarViewControllerTestAccess::progressBar(bar)->installEventFilter(this);
    }
    QStringList texts;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            texts << HXStatusbarViewControllerTestAccess::progressTextField(m_bar)->text();
        return false;
    }

private:
    HXStatusbarViewController *m_bar;
};

} // namespace

class tst_ExportCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> h;
    QTemporaryDir m_folder;
    QList<FilePanelRequest> m_panels;
    QString m_panelAnswer;

    void seed()
    {
        h->withStore([](ManagedObjectContext &context) {
            auto *store = context.insert<Scan>();
            store->setType(ScanType::Custom);
            store->setName(QStringLiteral("Lab/Store"));
            store->setIPFrom(QStringLiteral("127.0.0.1"));
            store->setIPTo(QStringLiteral("127.0.0.2"));
            auto *self = context.insert<Device>();
            self->setIp(QStringLiteral("127.0.0.1"));
            self->setName(QStringLiteral("self"));
            self->setComment(QStringLiteral("say \"hi\", ok"));
            self->setScan(store);
            auto *peer = context.insert<Device>();
            peer->setIp(QStringLiteral("127.0.0.2"));
            peer->setName(QStringLiteral("Pé"));
            peer->setVendor(QStringLiteral("Acme"));
            peer->setScan(store);
            auto *second = context.insert<Scan>();
            second->setType(ScanType::Custom);
            second->setName(QStringLiteral("Second"));
            auto *other = context.insert<Device>();
            other->setIp(QStringLiteral("127.0.0.3"));
            other->setScan(second);
            auto *folder = context.insert<Scan>();
            folder->setType(ScanType::Folder);
            folder->setName(QStringLiteral("Folder"));
            QVERIFY(context.save());
        });
    }
    AppDelegate *open()
    {
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return true; };
        AppDelegate *d = h->launch(options);
        h->clock.advance(1100);
        if (!QTest::qWaitFor([] { return controller() != nullptr; }, hx::test::waitMs(5000)))
            qFatal("no main window");
        return d;
    }
    Scan *scanNamed(const QString &name) const
    {
        for (Scan *scan : h->delegate->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == name)
                return scan;
        return nullptr;
    }
    void selectStore()
    {
        h->delegate->scansTreeController()->selectScan(scanNamed(QStringLiteral("Lab/Store")));
        HX_TRY_COMPARE(h->delegate->hostsArrayController()->arrangedObjects().size(), 2, 5000);
    }
    void selectScanNamed(const QString &name, int hosts)
    {
        h->delegate->scansTreeController()->selectScan(scanNamed(name));
        HX_TRY_COMPARE(h->delegate->hostsArrayController()->arrangedObjects().size(), hosts, 5000);
    }
    // A custom scan of hosts 127.0.1.1, .2, ..., each with a ping of its entry's time (none: no
    // ping); a host without reply has answered once before, so it reads as offline.
    void seedTimes(const QString &name, const QList<std::optional<double>> &times)
    {
        h->withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(name);
            const QDateTime when(QDate(2026, 11, 2), QTime(9, 30, 5), QTimeZone::utc());
            for (int i = 0; i < times.size(); ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("127.0.1.%1").arg(i + 1));
                host->setFirstActivity(when);
                host->setScan(scan);
                if (!times.at(i))
                    continue;
                for (const double time : *times.at(i) == -1 ? QList<double> { 3.0, -1 } : QList<double> { *times.at(i) }) {
                    auto *ping = context.insert<Ping>();
                    ping->setTime(time);
                    ping->setDate(when.addSecs(time == 3.0 ? -60 : 0));
                    ping->setHost(host);
                }
            }
            QVERIFY(context.save());
        });
    }
    // A custom scan "Many" of `count` hosts 127.1.0.1, .2, ... named "host-0", "host-1", ...
    void seedMany(int count, const QString &comment = QString())
    {
        h->withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Many"));
            for (int i = 0; i < count; ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1));
                host->setName(QStringLiteral("host-%1").arg(i));
                if (!comment.isEmpty())
                    host->setComment(comment);
                host->setScan(scan);
            }
            QVERIFY(context.save());
        });
    }
    // Answers the CSV column sheet with the given titles checked, in the sheet's order.
    void chooseColumns(const QStringList &titles)
    {
        HXCSVColumnChooser *chooser = nullptr;
        HX_TRY_VERIFY((chooser = visibleSheet<HXCSVColumnChooser>()), 5000);
        QListWidget *list = HXCSVColumnChooserTestAccess::listWidget(chooser);
        for (int row = 0; row < list->count(); ++row)
            list->item(row)->setCheckState(titles.contains(list->item(row)->text()) ? Qt::Checked : Qt::Unchecked);
        QTest::mouseClick(chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    // An item of the menu bar's File menu or of its Export submenu, after the update pass.
    QAction *fileMenuItem(const QString &name) const
    {
        QMenu *file = h->delegate->mainMenus().first();
        Q_EMIT file->aboutToShow();
        for (QAction *action : file->actions()) {
            if (action->objectName() == name)
                return action;
            if (QMenu *sub = action->menu()) {
                Q_EMIT sub->aboutToShow();
                for (QAction *item : sub->actions())
                    if (item->objectName() == name)
                        return item;
            }
        }
        return nullptr;
    }
    QAction *shareItem(const QString &name) const
    {
        QMenu *share = controller()->shareButton()->menu();
        Q_EMIT share->aboutToShow();
        for (QAction *item : share->actions())
            if (item->objectName() == name)
                return item;
        return nullptr;
    }
    // File > Import… of the backup the open panel answers (m_panelAnswer), in a new account:
    // the sheet lists `records` scans and imports them.
    void importIntoANewAccount(int records)
    {
        if (controller()) {
            controller()->window()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        h->resetAccount();
        AppDelegate *d = h->launch();
        h->clock.advance(1100);
        QVERIFY(!scanNamed(QStringLiteral("Lab/Store")));
        m_panels.clear();
        QAction *import = fileMenuItem(QStringLiteral("importXMLDocument"));
        QVERIFY(import && import->isEnabled());
        QCOMPARE(import->shortcut(), QKeySequence(QKeySequence::Open));
        import->trigger();
        QCOMPARE(m_panels.size(), 1);
        QCOMPARE(m_panels.first().kind, FilePanelRequest::Open);
        QCOMPARE(m_panels.first().suffix, QStringLiteral("halvexo"));
        QVERIFY(controller() && controller()->window()->isVisible());
        QPointer<HXImportScanSheet> sheet = d->importScanViewController()->sheet();
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 60000);
        QCOMPARE(sheet->tableView()->model()->rowCount(), records);
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 300000);
    }
    template <typename T> T *visibleSheet() const
    {
        for (T *sheet : controller()->window()->findChildren<T *>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }
    void continuePDFSheet(const QString &key)
    {
        HXPDFSettingsViewController *sheet = nullptr;
        HX_TRY_VERIFY((sheet = visibleSheet<HXPDFSettingsViewController>()), 5000);
        shoot(sheet, QStringLiteral("pdf-settings"));
        QComboBox *popUp = sheet->lastRowInfoKeyPopUpButton();
        popUp->setCurrentIndex(popUp->findData(key));
        QVERIFY(popUp->currentIndex() >= 0);
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("continueButton")), Qt::LeftButton);
        QVERIFY(!sheet->isVisible());
    }
    // The PDF has the scan's name and one line per host with its address and last column.
    void verifyPdf(const QString &path, const QStringList &lastColumn)
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
            "pdftotext (poppler-utils) is missing: scripts/install-deps");
        const QStringList lines = pdfLines(path);
        QVERIFY2(!lines.isEmpty(), qPrintable(path));
        QVERIFY2(lines.first().contains(QStringLiteral("Lab/Store")), qPrintable(lines.join('\n')));
        const QStringList rows = linesContaining(lines, QStringLiteral("127.0.0."));
        QCOMPARE(rows.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(rows.at(i).contains(QStringLiteral("%1.").arg(i + 1))
                    && rows.at(i).contains(QStringLiteral("127.0.0.%1").arg(i + 1))
                    && rows.at(i).contains(lastColumn.at(i)),
                qPrintable(rows.at(i)));
        }
    }

private Q_SLOTS:
    void init()
    {
        h = std::make_unique<AppHarness>();
        h->resetAccount();
        seed();
        m_panels.clear();
        m_panelAnswer.clear();
        FilePanelTestAccess::setHandler([this](const FilePanelRequest &request) {
            m_panels << request;
            return m_panelAnswer;
        });
    }
    void cleanup()
    {
        FilePanelTestAccess::setHandler({});
        PrintPanelTestAccess::setHandler({});
        if (controller()) {
            controller()->window()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        h.reset();
    }

    // Ctrl+P with the main window closed opens it, asks for the last column and prints.
    void printWithTheWindowClosed()
    {
        AppDelegate *d = open();
        selectStore();
        QVERIFY(controller()->window()->close());
        HX_TRY_VERIFY(!controller() || !controller()->window()->isVisible(), 5000);
        const QString output = m_folder.filePath(QStringLiteral("printed.pdf"));
        PrintPanelTestAccess::setHandler([output](QPrinter *printer) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(output);
            return true;
        });
        QAction *print = fileMenuItem(QStringLiteral("printSelectdScan"));
        QVERIFY(print && print->isEnabled());
        QCOMPARE(print->shortcut(), QKeySequence(QKeySequence::Print));
        print->trigger();
        HX_TRY_VERIFY(controller() && controller()->window()->isVisible(), 5000);
        h->delegate->scansTreeController()->selectScan(scanNamed(QStringLiteral("Lab/Store")));
        HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 2, 5000);
        continuePDFSheet(QStringLiteral("scan.name"));
        QCOMPARE(UserDefaults::standard()->stringForKey(QStringLiteral("PDFLastRowPropertyKey")),
            QStringLiteral("scan.name"));
        verifyPdf(output, { QStringLiteral("Lab/Store"), QStringLiteral("Lab/Store") });
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty())
            QFile::copy(output, dir + QStringLiteral("/printed.pdf"));
    }

    // The PDF export replaces an existing file; its temporary file sits in a private folder
    // under a name that cannot leave it.
    void exportPdfReplacesTheTarget()
    {
        open();
        selectStore();
        m_panelAnswer = m_folder.filePath(QStringLiteral("list.pdf"));
        QFile old(m_panelAnswer);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        QAction *item = fileMenuItem(QStringLiteral("exportScanDeviceListToPDF"));
        QVERIFY(item && item->isEnabled());
        if (qEnvironmentVariableIsSet("HALVEXO_SCREENSHOT_DIR")) {
            // The Export submenu over the window.
            QMenu *exports = nullptr;
            for (QAction *entry : h->delegate->mainMenus().first()->actions())
                if (entry->menu() && entry->menu()->objectName() == QLatin1String("exportMenu"))
                    exports = entry->menu();
            QVERIFY(exports);
            exports->popup(controller()->window()->mapToGlobal(QPoint(240, 120)));
            shoot(exports, QStringLiteral("export-menu"));
            exports->hide();
        }
        item->trigger();
        continuePDFSheet(QStringLiteral("vendor"));
        QCOMPARE(m_panels.size(), 1);
        QCOMPARE(m_panels.first().proposedName, QStringLiteral("Lab-Store"));
        QCOMPARE(m_panels.first().suffix, QStringLiteral("pdf"));
        HX_TRY_VERIFY(contents(m_panelAnswer).startsWith("%PDF"), 5000);
        verifyPdf(m_panelAnswer, { QString(), QStringLiteral("Acme") });
        // The credit line: the locale's medium date and short time.
        QVERIFY2(pdfLines(m_panelAnswer)
                     .join('\n')
                     .contains(QStringLiteral("Created with Halvexo for Linux - ")
                         + DurationFormatter::mediumDateShortTime(Clock::now())),
            qPrintable(pdfLines(m_panelAnswer).join('\n')));

        const QFileInfo temporary(HXExportController::sharedInstance()->pdfExportURL());
        QCOMPARE(temporary.fileName(), QStringLiteral("Lab-Store.pdf"));
        QVERIFY(temporary.absolutePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
        QCOMPARE(QFileInfo(temporary.absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
            QFile::Permissions());
    }

    // The share button follows "ShareExportFormat": nothing for CSV; for PDF the rendered
    // file, copied as a file or handed to the mail composer as an attachment.
    void shareFollowsTheFormat()
    {
        open();
        selectStore();
        UserDefaults::standard()->setString(QStringLiteral("CSV"), QStringLiteral("ShareExportFormat"));
        QVERIFY(!shareItem(QStringLiteral("shareCopyList")));
        const QList<QAction *> items = controller()->shareButton()->menu()->actions();
        QVERIFY(items.size() == 1 && !items.first()->isEnabled());

        UserDefaults::standard()->setString(QStringLiteral("PDF"), QStringLiteral("ShareExportFormat"));
        QVERIFY(!shareItem(QStringLiteral("shareCopyList")));
        QAction *copy = shareItem(QStringLiteral("shareCopyPDF"));
        QVERIFY(copy && copy->isEnabled());
        copy->trigger();
        const QList<QUrl> urls = QApplication::clipboard()->mimeData()->urls();
        QCOMPARE(urls.size(), 1);
        const QString pdf = urls.first().toLocalFile();
        QCOMPARE(QFileInfo(pdf).fileName(), QStringLiteral("Lab-Store.pdf"));
        QVERIFY(contents(pdf).startsWith("%PDF"));

        // A stand-in mail composer on PATH records its arguments.
        const QString bin = m_folder.filePath(QStringLiteral("bin"));
        const QString log = m_folder.filePath(QStringLiteral("xdg-email.args"));
        QVERIFY(QDir().mkpath(bin));
        QFile stub(bin + QStringLiteral("/xdg-email"));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > " + QFile::encodeName(log) + ".part && mv "
            + QFile::encodeName(log) + ".part " + QFile::encodeName(log) + "\n");
        stub.close();
        stub.setPermissions(stub.permissions() | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        shareItem(QStringLiteral("shareMailPDF"))->trigger();
        qputenv("PATH", path);
        HX_TRY_VERIFY(QFile::exists(log), 5000);
        QCOMPARE(contents(log), "--utf8\n--subject\nLab/Store\n--attach\n" + QFile::encodeName(pdf) + '\n');
    }

    // The host list saved from the export menu and from the share button: the chosen
    // columns in the chosen order, and the text list, as exact bytes.
    void saveHostList_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("fromShareButton");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray csv = "Comment,IPv4 Address\n\"say \"\"hi\"\", ok\",127.0.0.1\n,127.0.0.2\n";
        QTest::newRow("csv from the menu") << "exportScanDeviceListToCSV" << false << csv;
        QTest::newRow("csv from share") << "shareSaveCSV" << true << csv;
        const QByteArray text = "Lab/Store\n----------------------\n\n1. 127.0.0.1 | self | ";
        QTest::newRow("text from the menu") << "exportScanDeviceListToTXT" << false << text;
        QTest::newRow("text from share") << "shareSaveList" << true << text;
    }
    void saveHostList()
    {
        QFETCH(QString, command);
        QFETCH(bool, fromShareButton);
        QFETCH(QByteArray, expected);
        open();
        selectStore();
        const bool csv = expected.contains(',');
        m_panelAnswer = m_folder.filePath(command + (csv ? QStringLiteral(".csv") : QStringLiteral(".txt")));
        QFile::remove(m_panelAnswer);
        QAction *item = fromShareButton ? shareItem(command) : fileMenuItem(command);
        QVERIFY(item && item->isEnabled());
        item->trigger();
        if (csv) {
            HXCSVColumnChooser *chooser = nullptr;
            HX_TRY_VERIFY((chooser = visibleSheet<HXCSVColumnChooser>()), 5000);
            QListWidget *list = HXCSVColumnChooserTestAccess::listWidget(chooser);
            // Only Comment and the address, Comment dragged to the top.
            for (int row = 0; row < list->count(); ++row) {
                const QString title = list->item(row)->text();
                list->item(row)->setCheckState(
                    title == QLatin1String("Comment") || title == QLatin1String("IPv4 Address") ? Qt::Checked
                                                                                                : Qt::Unchecked);
            }
            list->insertItem(
                0, list->takeItem(list->row(list->findItems(QStringLiteral("Comment"), Qt::MatchExactly).first())));
            shoot(chooser, QStringLiteral("csv-columns"));
            QTest::mouseClick(chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        }
        HX_TRY_VERIFY(QFile::exists(m_panelAnswer), 5000);
        QCOMPARE(m_panels.size(), 1);
        QCOMPARE(m_panels.first().proposedName, QStringLiteral("Lab-Store"));
        QCOMPARE(m_panels.first().suffix, csv ? QStringLiteral("csv") : QStringLiteral("txt"));
        const QByteArray bytes = contents(m_panelAnswer);
        if (csv) {
            QCOMPARE(bytes, expected);
        } else {
            QVERIFY2(bytes.startsWith(expected), bytes.constData());
            QVERIFY2(bytes.contains("\n2. 127.0.0.2 | P\xc3\xa9 | "), bytes.constData()); // UTF-8
            QVERIFY(bytes.endsWith('\n') && bytes.count('\n') == 5);
        }
        QVERIFY(h->alerts.isEmpty());
    }

    // A host deleted with the Host menu after an export started and before its row was read
    // is left out; the rows after it are numbered on.
    void deletedHostIsLeftOut_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("csv") << "exportScanDeviceListToCSV" << QByteArray("127.0.0.2");
        QTest::newRow("text") << "exportScanDeviceListToTXT"
                              << QByteArray("Lab/Store\n----------------------\n\n1. 127.0.0.2 | P\xc3\xa9 | ");
        QTest::newRow("pdf") << "exportScanDeviceListToPDF" << QByteArray();
    }
    void deletedHostIsLeftOut()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, expected);
        open();
        selectStore();
        const QString suffix = command.mid(QStringLiteral("exportScanDeviceListTo").size()).toLower();
        m_panelAnswer = m_folder.filePath(QStringLiteral("deleted.") + suffix);
        QFile::remove(m_panelAnswer);
        QSignalSpy finished(HXExportController::sharedInstance(), &HXExportController::exportFinished);
        fileMenuItem(command)->trigger();
        if (suffix == QLatin1String("csv"))
            chooseColumns({ QStringLiteral("Comment"), QStringLiteral("IPv4 Address") });
        else if (suffix == QLatin1String("pdf"))
            continuePDFSheet(QStringLiteral("name"));
        // The export has its host list; the first host goes before it is read.
        HXArrayController *hosts = h->delegate->hostsArrayController();
        hosts->setSelectedObjects({ hosts->arrangedObjects().first() });
        QApplication::setActiveWindow(controller()->window());
        QAction *remove = nullptr;
        QMenu *menu = h->delegate->hostMenu();
        Q_EMIT menu->aboutToShow();
        for (QAction *item : menu->actions())
            if (item->objectName() == QLatin1String("deleteSelectedHost"))
                remove = item;
        QVERIFY2(remove && remove->isEnabled(), remove ? "disabled" : "missing");
        remove->trigger();
        QCOMPARE(h->alerts.size(), 1); // answered with "Delete Host"
        HX_TRY_VERIFY(std::any_of(finished.cbegin(), finished.cend(),
                          [&](const QList<QVariant> &done) {
                              return done == QVariantList { m_panelAnswer, true };
                          }),
            5000);
        if (suffix == QLatin1String("pdf")) {
            const QStringList rows = linesContaining(pdfLines(m_panelAnswer), QStringLiteral("127.0.0."));
            QCOMPARE(rows.size(), 1);
            QVERIFY2(rows.first().trimmed().startsWith(QStringLiteral("1. 127.0.0.2")), qPrintable(rows.first()));
        } else if (suffix == QLatin1String("csv")) {
            // The column order is the sheet's, as the user left it.
            const QByteArray bytes = contents(m_panelAnswer);
            QVERIFY2(
                bytes.count('\n') == 2 && bytes.contains(expected) && !bytes.contains("127.0.0.1"), bytes.constData());
        } else {
            const QByteArray bytes = contents(m_panelAnswer);
            QVERIFY2(bytes.startsWith(expected) && bytes.count('\n') == 4, bytes.constData());
        }
    }

    // A text list that cannot be written says so; nothing is left behind.
    void failedSaveShowsAnAlert()
    {
        open();
        selectStore();
        m_panelAnswer = m_folder.filePath(QStringLiteral("missing-folder/list.txt"));
        fileMenuItem(QStringLiteral("exportScanDeviceListToTXT"))->trigger();
        HX_TRY_COMPARE(h->alerts.size(), 1, 5000);
        QCOMPARE(h->alerts.first().message, QStringLiteral("The text file could not be saved."));
        QCOMPARE(h->logged(QStringLiteral("Could not export to txt file")), 1);
        QVERIFY(!QFile::exists(m_panelAnswer));
    }

    // A backup of the network and custom scans, imported through Import… into an empty store.
    void backupThenImportIntoAnEmptyStore()
    {
        open();
        m_panelAnswer = m_folder.filePath(QStringLiteral("all.halvexo"));
        QAction *backup = fileMenuItem(QStringLiteral("exportAsHALVEXO"));
        QVERIFY(backup && backup->isEnabled());
        QSignalSpy finished(HXExportController::sharedInstance(), &HXExportController::exportFinished);
        backup->trigger();
        // Written by a thread of its own: the window goes on meanwhile, its status line says so.
        QVERIFY(!QFile::exists(m_panelAnswer));
        auto *statusbar = HXViewControllerManager::sharedInstance()->statusbarViewController();
        QVERIFY(HXStatusbarViewControllerTestAccess::progressBar(statusbar)->isVisible());
        QCOMPARE(HXStatusbarViewControllerTestAccess::progressTextField(statusbar)->text(),
            QStringLiteral("Backing up all scans to “all.halvexo”…"));
        HX_TRY_VERIFY(finished.contains(QVariantList { m_panelAnswer, true }), 5000);
        QVERIFY(!HXStatusbarViewControllerTestAccess::progressBar(statusbar)->isVisible());
        QCOMPARE(m_panels.size(), 1);
        QCOMPARE(m_panels.first().suffix, QStringLiteral("halvexo"));
        QCOMPARE(m_panels.first().title, QStringLiteral("Back Up All Scans"));
        const std::optional<QVariantList> records = scanbackup::readRecords(m_panelAnswer);
        QVERIFY(records);
        QStringList names;
        for (const QVariant &record : *records)
            names << record.toMap().value(QStringLiteral("name")).toString();
        names.sort();
        QCOMPARE(names, (QStringList { QStringLiteral("Lab/Store"), QStringLiteral("Second") }));
        // With screenshots: the window as a backup starts, before the event loop hears its end.
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            const QPalette light = QApplication::palette();
            for (const bool dark : { false, true }) {
                QApplication::setPalette(dark ? shotPalette(true) : light);
                QTest::qWait(hx::test::waitMs(300));
                const qsizetype runs = finished.count();
                backup->trigger();
                controller()->window()->grab().save(dir
                    + (dark ? QStringLiteral("/backup-progress-dark.png") : QStringLiteral("/backup-progress-light.png")));
                HX_TRY_COMPARE(finished.count(), runs + 1, 5000);
            }
            QApplication::setPalette(light);
        }

        // A new account: nothing in the store.
        importIntoANewAccount(2);
        if (QTest::currentTestFailed())
            return;
        HX_TRY_VERIFY(scanNamed(QStringLiteral("Second")), 5000);
        Scan *office = scanNamed(QStringLiteral("Lab/Store"));
        QVERIFY(office);
        QCOMPARE(office->devices().size(), 2);
        QStringList comments;
        for (Device *host : office->devices())
            comments << host->comment();
        QVERIFY(comments.contains(QStringLiteral("say \"hi\", ok")));
        QVERIFY(!scanNamed(QStringLiteral("Folder")));
    }

    // A backup saved as XML is refused by File > Import… with a beep and an alert that says what
    // to do with it; done as it says, the same file is taken.
    void xmlBackupRefusedWithWhatToDo()
    {
        AppDelegate *d = open();
        m_panelAnswer = m_folder.filePath(QStringLiteral("Scans.xml"));
        QSignalSpy finished(HXExportController::sharedInstance(), &HXExportController::exportFinished);
        QAction *backup = fileMenuItem(QStringLiteral("exportAsXML"));
        QVERIFY(backup && backup->isEnabled());
        backup->trigger();
        HX_TRY_VERIFY(finished.contains(QVariantList { m_panelAnswer, true }), 5000);
        QCOMPARE(m_panels.last().suffix, QStringLiteral("xml"));

        QAction *import = fileMenuItem(QStringLiteral("importXMLDocument"));
        QVERIFY(import && import->isEnabled());
        const int beeps = AlertSoundTestAccess::beepCount();
        h->alerts.clear();
        import->trigger();
        QVERIFY(!d->importScanViewController()->sheet());
        QCOMPARE(AlertSoundTestAccess::beepCount(), beeps + 1);
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(h->alerts.first().message, QStringLiteral("The file “Scans.xml” cannot be imported."));
        QCOMPARE(h->alerts.first().informativeText,
            QStringLiteral("Halvexo imports backup files whose names end in “.halvexo”. To import a backup saved with "
                           "File ▸ Export ▸ Backup of All Scans as XML…, rename the file so that its name ends in "
                           "“.halvexo” and import it again."));
        // The menu path the alert names is the one that wrote the file.
        const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
        QMenu *file = d->mainMenus().first();
        QStringList path { plain(file->title()) };
        for (QAction *item : file->actions())
            if (item->menu() && item->menu()->actions().contains(backup))
                path << plain(item->menu()->title());
        path << plain(backup->text());
        QCOMPARE(path.join(QStringLiteral(" ▸ ")), QStringLiteral("File ▸ Export ▸ Backup of All Scans as XML…"));

        const QString renamed = m_folder.filePath(QStringLiteral("Scans.halvexo"));
        QVERIFY(QFile::rename(m_panelAnswer, renamed));
        m_panelAnswer = renamed;
        h->alerts.clear();
        import->trigger();
        QPointer<HXImportScanSheet> sheet = d->importScanViewController()->sheet();
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QCOMPARE(sheet->tableView()->model()->rowCount(), 2);
        QVERIFY(h->alerts.isEmpty());
        QTest::mouseClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 5000);
    }

    // File > Quit while Back Up All Scans writes over an earlier backup: the quit stops the
    // writer itself before its next run of hosts. The target then holds the earlier file or a
    // complete backup, never a part of one; nothing else stays in its folder; no alert shows.
    void quittingDuringBackUpAllScans_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("hosts");
        // The writer waits after its first run of hosts until the quit is given: it cannot
        // have finished, and writes nothing more once it goes on.
        QTest::newRow("held after its first hosts") << true << 1000;
        // As a user meets it: on a busy machine the writer may finish before the quit.
        QTest::newRow("running freely") << false << 20000;
    }
    void quittingDuringBackUpAllScans()
    {
        QFETCH(bool, held);
        QFETCH(int, hosts);
        seedMany(hosts, QString(200, QLatin1Char('c')));
        // The steps the writer wrote, seen on its own thread.
        struct Writer
        {
            QMutex lock;
            QList<qsizetype> steps;
            std::atomic<bool> waiting { false };
            QSemaphore quitGiven;
        };
        const auto writer = std::make_shared<Writer>();
        ScanBackupJobTestAccess::setStepHook([writer, held](qsizetype done, qsizetype) {
            {
                QMutexLocker locker(&writer->lock);
                writer->steps << done;
            }
            // A step per scan and per host: past the seeded scans' few, a run of Many's hosts.
            if (held && done >= 100 && !writer->waiting.exchange(true))
                writer->quitGiven.tryAcquire(1, 120000);
        });
        const auto unhook = qScopeGuard([writer] {
            ScanBackupJobTestAccess::setStepHook({});
            writer->quitGiven.release();
        });
        const auto stepsSoFar = [writer] {
            QMutexLocker locker(&writer->lock);
            return writer->steps;
        };

        open();
        QSignalSpy finished(HXExportController::sharedInstance(), &HXExportController::exportFinished);
        QAction *backup = fileMenuItem(QStringLiteral("exportAsHALVEXO"));
        QVERIFY(backup && backup->isEnabled());
        const QString folder = m_folder.filePath(QStringLiteral("quitting"));
        QVERIFY(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/all.halvexo");
        {
            QFile earlier(target);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("the earlier backup");
        }
        m_panelAnswer = target;
        backup->trigger();
        QProgressBar *bar = HXStatusbarViewControllerTestAccess::progressBar(
            HXViewControllerManager::sharedInstance()->statusbarViewController());
        if (held)
            HX_TRY_VERIFY(writer->waiting, 60000);
        else
            HX_TRY_VERIFY(bar->value() > 0 || !finished.isEmpty(), 60000); // hosts are being written
        QAction *quit = fileMenuItem(QStringLiteral("terminate"));
        QVERIFY(quit && quit->isEnabled());
        quit->trigger();
        QCOMPARE(h->quitCount, 1);
        const QList<qsizetype> stepsAtQuit = stepsSoFar();
        writer->quitGiven.release();

        // The backup ends while the window is still up, the status line clears, and a
        // stopped backup is no failure to tell the user of.
        HX_TRY_COMPARE(finished.size(), 1, 120000);
        QCOMPARE(finished.first().first().toString(), target);
        const bool complete = finished.first().at(1).toBool();
        if (held) {
            QVERIFY(!complete);
            QCOMPARE(stepsSoFar(), stepsAtQuit);
            QVERIFY2(stepsAtQuit.last() < hosts, qPrintable(QString::number(stepsAtQuit.last())));
        }
        HX_TRY_VERIFY(!bar->isVisible(), 5000);
        QCOMPARE(h->alerts.size(), 0);
        AppHarness::closeMainWindow();
        h->end();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("all.halvexo") });
        if (!complete) {
            QCOMPARE(contents(target), QByteArray("the earlier backup"));
            return;
        }
        // A complete backup: File > Import… in a new account takes every scan and host from it.
        m_panelAnswer = target;
        importIntoANewAccount(3);
        if (QTest::currentTestFailed())
            return;
        Scan *many = scanNamed(QStringLiteral("Many"));
        QVERIFY(many && scanNamed(QStringLiteral("Lab/Store")) && scanNamed(QStringLiteral("Second")));
        QCOMPARE(many->devices().size(), hosts);
    }

    // The CSV writes each response time as the sweep measured it, in its shortest form, and
    // the state word of the host list; the scan's summary names the states with those words.
    void csvResponseTimesAndStates()
    {
        const QList<std::pair<std::optional<double>, QByteArray>> table {
            { double(0.523f), "0.523,online" }, { 12.5, "12.5,online" }, { double(0.1f), "0.1,online" },
            { double(1000.25f), "1000.25,online" }, { -1.0, "-1,offline" }, { 0.0, "0,cached" }, { std::nullopt, "," },
            { 12.3456789, "12.3456789,online" }, // as a backup gave it: every digit
        };
        QList<std::optional<double>> times;
        QByteArray expected = "IPv4 Address,Response Time,Status\n";
        for (int i = 0; i < table.size(); ++i) {
            times << table.at(i).first;
            expected += "127.0.1." + QByteArray::number(i + 1) + ',' + table.at(i).second + '\n';
        }
        seedTimes(QStringLiteral("Times"), times);
        open();
        selectScanNamed(QStringLiteral("Times"), int(times.size()));
        m_panelAnswer = m_folder.filePath(QStringLiteral("times.csv"));
        fileMenuItem(QStringLiteral("exportScanDeviceListToCSV"))->trigger();
        chooseColumns({ QStringLiteral("IPv4 Address"), QStringLiteral("Response Time"), QStringLiteral("Status") });
        HX_TRY_VERIFY(QFile::exists(m_panelAnswer), 5000);
        QCOMPARE(contents(m_panelAnswer), expected);
        // Two without an answer (no reply, no ping at all), one seen only in a cache.
        QVERIFY2(scanNamed(QStringLiteral("Times"))
                     ->descriptionText1()
                     .value_or(QString())
                     .startsWith(QStringLiteral("8 Hosts, 2 offline, 1 cached")),
            qPrintable(scanNamed(QStringLiteral("Times"))->descriptionText1().value_or(QString())));
    }

    // A long export reads the host list in slices while the status line shows how far it is;
    // the line clears when the file is complete.
    void exportProgressInTheStatusLine()
    {
        // Enough hosts for a few slices; more for a screenshot part of the way.
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        const int kMany = dir.isEmpty() ? 800 : 3000;
        seedMany(kMany);
        open();
        selectScanNamed(QStringLiteral("Many"), kMany);
        auto *statusbar = HXViewControllerManager::sharedInstance()->statusbarViewController();
        QVERIFY(statusbar);
        ProgressWatch watch(statusbar);
        const QPalette light = QApplication::palette();
        for (const bool dark : { false, true }) {
            if (dark && dir.isEmpty())
                break;
            QApplication::setPalette(dark ? shotPalette(true) : light);
            m_panelAnswer = m_folder.filePath(dark ? QStringLiteral("Many-2.txt") : QStringLiteral("Many.txt"));
            // With screenshots: the window once the bar shows part of the way.
            bool shot = dir.isEmpty();
            QTimer poll;
            poll.setInterval(1);
            connect(&poll, &QTimer::timeout, this, [&] {
                QProgressBar *bar = HXStatusbarViewControllerTestAccess::progressBar(statusbar);
                if (shot || !bar->isVisible() || bar->value() <= 0 || bar->value() >= bar->maximum())
                    return;
                shot = true;
                controller()->window()->grab().save(
                    dir + (dark ? QStringLiteral("/export-progress-dark.png") : QStringLiteral("/export-progress-light.png")));
            });
            poll.start();
            fileMenuItem(QStringLiteral("exportScanDeviceListToTXT"))->trigger();
            HX_TRY_VERIFY(QFile::exists(m_panelAnswer), 30000);
            HX_TRY_VERIFY(!HXStatusbarViewControllerTestAccess::progressBar(statusbar)->isVisible(), 5000);
            QVERIFY(!HXStatusbarViewControllerTestAccess::progressTextField(statusbar)->isVisible());
            poll.stop();
        }
        QApplication::setPalette(light);
        QVERIFY(!watch.texts.isEmpty());
        QVERIFY2(watch.texts.first().startsWith(QStringLiteral("Exporting “Many.txt”: "))
                && watch.texts.first().endsWith(QStringLiteral(" of %1 hosts").arg(QLocale().toString(kMany))),
            qPrintable(watch.texts.join('\n')));
        const QByteArray bytes = contents(m_folder.filePath(QStringLiteral("Many.txt")));
        QCOMPARE(bytes.count('\n'), kMany + 3);
        const QByteArray last = QStringLiteral("\n%1. 127.1.%2.%3 | host-%4 | (null)\n")
                                    .arg(kMany)
                                    .arg((kMany - 1) / 250)
                                    .arg((kMany - 1) % 250 + 1)
                                    .arg(kMany - 1)
                                    .toUtf8();
        QVERIFY2(bytes.endsWith(last), bytes.right(80).constData());
        QVERIFY(h->alerts.isEmpty());
    }

    // Save panels open in the folder of the last file chosen, else Documents, else home.
    void saveDialogsStartInTheLastFolder()
    {
        open();
        selectStore();
        const QString home = h->env.home();
        const QString documents = home + QStringLiteral("/Documents");
        QDir(documents).removeRecursively();
        const QString chosen = m_folder.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkpath(chosen));
        const auto exportText = [&](const QString &answer) {
            m_panelAnswer = answer;
            fileMenuItem(QStringLiteral("exportScanDeviceListToTXT"))->trigger();
            return QTest::qWaitFor([&] { return QFile::exists(answer); }, hx::test::waitMs(10000))
                ? m_panels.last().directory
                : QStringLiteral("(not written)");
        };
        QCOMPARE(exportText(chosen + QStringLiteral("/one.txt")), home);
        QCOMPARE(exportText(chosen + QStringLiteral("/two.txt")), chosen);
        // The last folder is gone: Documents, once there is one.
        QVERIFY(QDir(chosen).removeRecursively());
        QVERIFY(QDir().mkpath(documents));
        QCOMPARE(exportText(documents + QStringLiteral("/three.txt")), documents);
        // The backup's panel follows the same folder.
        m_panelAnswer = m_folder.filePath(QStringLiteral("all.halvexo"));
        fileMenuItem(QStringLiteral("exportAsHALVEXO"))->trigger();
        QCOMPARE(m_panels.last().title, QStringLiteral("Back Up All Scans"));
        QCOMPARE(m_panels.last().directory, documents);
    }

    // Every save panel, in Qt's own dialog as a user answers it: a name with a dot of its own
    // ("Audit 1.2") names the file with the panel's extension, and that file, when it exists,
    // is replaced only after the question: "No" keeps it and the panel open, "Yes" replaces it.
    void savePanelsAskBeforeReplacingTheFileWritten_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("CSV") << QStringLiteral("exportScanDeviceListToCSV") << QStringLiteral("csv")
                             << QByteArray("IPv4 Address\n");
        QTest::newRow("text") << QStringLiteral("exportScanDeviceListToTXT") << QStringLiteral("txt")
                              << QByteArray("Lab/Store");
        QTest::newRow("PDF") << QStringLiteral("exportScanDeviceListToPDF") << QStringLiteral("pdf")
                             << QByteArray("%PDF");
        QTest::newRow("backup") << QStringLiteral("exportAsHALVEXO") << QStringLiteral("halvexo")
                                << QByteArray("<?xml");
        QTest::newRow("Save Log File") << QStringLiteral("saveLogFile") << QStringLiteral("log")
                                       << QByteArray("one line of the log");
    }
    void savePanelsAskBeforeReplacingTheFileWritten()
    {
        QFETCH(QString, command);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, written);
        QVERIFY(QDir().mkpath(QFileInfo(HXLog::logFilePath()).absolutePath()));
        QFile log(HXLog::logFilePath());
        QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate) && log.write("one line of the log\n") > 0);
        log.close();
        const QString documents = h->env.home() + QStringLiteral("/Documents");
        QVERIFY(QDir().mkpath(documents));
        const QString target = documents + QStringLiteral("/Audit 1.2.") + suffix;
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        open();
        selectStore();
        FilePanelTestAccess::setHandler({});
        QAction *item = fileMenuItem(command);
        if (!item)
            for (QAction *entry : h->delegate->mainMenus().last()->actions())
                if (entry->objectName() == command)
                    item = entry;
        QVERIFY(item && item->isEnabled());

        savepanel::Run run;
        QByteArray afterNo;
        run.afterNo = [&] { afterNo = contents(target); };
        savepanel::typeNameThenNoThenYes(this, QStringLiteral("Audit 1.2"), &run);
        item->trigger();
        if (suffix == QLatin1String("csv"))
            chooseColumns({ QStringLiteral("IPv4 Address") });
        else if (suffix == QLatin1String("pdf"))
            continuePDFSheet(QStringLiteral("vendor"));
        HX_TRY_VERIFY(run.accepted, 5000);
        QCOMPARE(run.directory, documents);
        const QString question = QStringLiteral("Audit 1.2.%1 already exists.\nDo you want to replace it?").arg(suffix);
        QCOMPARE(run.questions, (QStringList { question, question }));
        QCOMPARE(afterNo, QByteArray("old"));
        HX_TRY_VERIFY(contents(target).startsWith(written), 20000);
        QVERIFY(!QFile::exists(documents + QStringLiteral("/Audit 1.2")));
    }

    // The real save dialog in the folder it starts in (screenshots only).
    void saveDialogScreenshots()
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("screenshots only (HALVEXO_SCREENSHOT_DIR)");
        open();
        selectStore();
        const QString documents = h->env.home() + QStringLiteral("/Documents");
        QVERIFY(QDir().mkpath(documents));
        QFile(documents + QStringLiteral("/earlier.txt")).open(QIODevice::WriteOnly);
        FilePanelTestAccess::setHandler({});
        const QPalette light = QApplication::palette();
        for (const bool dark : { false, true }) {
            QApplication::setPalette(dark ? shotPalette(true) : light);
            bool seen = false;
            QTimer poll;
            poll.setInterval(50);
            connect(&poll, &QTimer::timeout, this, [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog || seen)
                    return;
                seen = true;
                QTest::qWait(hx::test::waitMs(400));
                const QString file = dir + (dark ? QStringLiteral("/save-dialog-dark") : QStringLiteral("/save-dialog-light"));
                dialog->grab().save(file + QStringLiteral(".png"));
                QCOMPARE(dialog->directory().absolutePath(), documents);
                dialog->reject();
            });
            poll.start();
            fileMenuItem(QStringLiteral("exportScanDeviceListToTXT"))->trigger();
            HX_TRY_VERIFY(seen, 5000);
            poll.stop();
        }
        QApplication::setPalette(light);
    }

    // Save Log File: its panel with the message, ".log" added, an old copy replaced by the previous and the current
    // log file, and the copy shown in the file manager.
    void saveLogFileShowsTheCopy()
    {
        FakeFileManager fileManager;
        QVERIFY2(fileManager.registerOnBus(), "no session bus");
        QVERIFY(QDir().mkpath(QFileInfo(HXLog::logFilePath()).absolutePath()));
        QFile log(HXLog::logFilePath());
        QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write("one line of the log\n");
        log.close();
        // The file kept from before the log was last started anew comes first.
        QFile previous(HXLog::previousLogFilePath());
        QVERIFY(previous.open(QIODevice::WriteOnly | QIODevice::Truncate));
        previous.write("an earlier line\n");
        previous.close();
        open();
        m_panelAnswer = m_folder.filePath(QStringLiteral("report"));
        const QString copy = m_panelAnswer + QStringLiteral(".log");
        QFile old(copy);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old copy") == 8);
        old.close();
        QAction *save = nullptr;
        for (QAction *item : h->delegate->mainMenus().last()->actions())
            if (item->objectName() == QLatin1String("saveLogFile"))
                save = item;
        QVERIFY(save && save->isEnabled());
        save->trigger();
        QCOMPARE(m_panels.size(), 1);
        const FilePanelRequest &panel = m_panels.first();
        QCOMPARE(panel.title, QStringLiteral("Save Halvexo log file"));
        QCOMPARE(panel.proposedName, QStringLiteral("Halvexo.log"));
        QCOMPARE(panel.suffix, QStringLiteral("log"));
        QCOMPARE(panel.prompt, QStringLiteral("Save"));
        QCOMPARE(panel.message, QStringLiteral("If you report a bug, you may be asked by the developer for a log file. "
                                               "You can save that log file here."));
        QVERIFY(!panel.parent);
        QCOMPARE(contents(copy), QByteArray("an earlier line\none line of the log\n"));
        HX_TRY_COMPARE(fileManager.shown, QStringList { QUrl::fromLocalFile(copy).toString() }, 5000);
    }

    // Copy > Last Activity writes the medium date and time of the host's last answer.
    void copyLastActivityInMediumStyle()
    {
        seedTimes(QStringLiteral("Times"), { 2.5 });
        open();
        selectScanNamed(QStringLiteral("Times"), 1);
        HXArrayController *hosts = h->delegate->hostsArrayController();
        hosts->setSelectedObjects({ hosts->arrangedObjects().first() });
        auto *host = qobject_cast<Device *>(hosts->arrangedObjects().first());
        QVERIFY(host && host->lastActivePing());
        QAction *copy = nullptr;
        QMenu *menu = h->delegate->hostMenu();
        Q_EMIT menu->aboutToShow();
        for (QAction *item : menu->actions())
            if (QMenu *sub = item->menu())
                for (QAction *entry : sub->actions())
                    if (entry->objectName() == QLatin1String("copyLastActivity"))
                        copy = entry;
        QVERIFY(copy);
        QApplication::clipboard()->clear();
        copy->trigger();
        const QString text = QApplication::clipboard()->text();
        QCOMPARE(text, DurationFormatter::mediumDateMediumTime(host->lastActivePing()->date()));
        QVERIFY2(text.contains(QStringLiteral(":05")), qPrintable(text)); // seconds: the medium time style
    }
};

HALVEXO_TEST_MAIN_PARTS(tst_ExportCommands)
#include "tst_ExportCommands.moc"
