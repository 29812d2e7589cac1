// The properties pane: the fields of the selected hosts, the service links of a host shown
// in the Services scan (only valid names and literals become links), the host and scan logs
// with copying, deleting and clearing, the notes area, and showing the settings pane.

#include "FailingReads.h"
#include "HXPropertiesViewControllerTestAccess.h"
#include "InspectorFixture.h"
#include "InspectorTestAccess.h"
#include "LogTableViewProbe.h"
#include "MainThreadGaps.h"
#include "StatementCount.h"
#include "TestParts.h"
#include "Waits.h"
#include "model/entities/Port.h"
#include "model/store/StoreReads.h"
#include "ui/hostlist/HXServicesViewController.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXLogTableModel.h"
#include "ui/inspector/HXLogTableView.h"
#include "ui/inspector/HXPropertiesViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/inspector/LogLineCache.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QThread>

using Pane = HXPropertiesViewController;

// What happens while the older lines of a long log are being read.
enum DuringRead { Nothing, AddedHere, DeletedHere, ChangedElsewhere, OtherSelection, SelectAllCopy, ClearedHere };
// What happens between two passes that add the older lines of a long log.
enum BetweenPasses { NoChange, AddedDeletedChangedHere, ChangedAndDeletedElsewhere, HostLeaves, OtherScan, SelectAll };

// Calls `seen` as each event of a type reaches an object, before the object has it.
class EventWatch : public QObject
{
public:
    EventWatch(QObject *watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

class tst_HXPropertiesViewController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FailingReads> disk; // when a test puts one under the store
    std::unique_ptr<InspectorFixture> f;
    std::unique_ptr<Pane> pane;
    Scan *office = nullptr;

    void show()
    {
        pane.reset(f->attach(new Pane));
        pane->loadViewIfNeeded();
        pane->resize(320, 700);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        f->processEvents();
    }
    QString text(Pane::Field field) const { return pane->field(field)->text(); }
    // Saves and reopens the store (no log is loaded then); each of `objects` is set to its
    // object in the new context.
    template <typename... T> void reopen(T **...objects)
    {
        const QList<ObjectID> ids { (*objects)->objectID()... };
        f->reopen();
        qsizetype i = 0;
        ((*objects = static_cast<T *>(f->context->existingObject(ids.at(i++)))), ...);
    }
    // The messages a log table shows, top down.
    static QStringList messages(const QAbstractItemModel *model)
    {
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, model->columnCount() - 1).data().toString();
        return out;
    }
    // Changes made and saved by a worker context on a thread of its own.
    bool saveElsewhere(const std::function<void(ManagedObjectContext &)> &change)
    {
        std::unique_ptr<ManagedObjectContext> worker = f->context->newWorkerContext();
        QThread thread;
        worker->moveToThread(&thread);
        bool saved = false;
        connect(&thread, &QThread::started, worker.get(), [&] {
            change(*worker);
            saved = worker->save();
            worker.reset();
            thread.quit();
        });
        thread.start();
        return thread.wait(hx::test::waitMs(10000)) && saved;
    }
    QStringList visibleLinks() const
    {
        QStringList out;
        for (QLabel *label : pane->findChildren<QLabel *>())
            if (label->objectName().endsWith(QLatin1String("URLTextField")) && label->isVisibleTo(pane.get()))
                out << label->objectName() + QLatin1Char('=') + label->text();
        out.sort();
        return out;
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<InspectorFixture>();
        office = f->makeScan(ScanType::Custom, QStringLiteral("Office"));
        UserDefaults::standard()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
    }
    void cleanup()
    {
        pane.reset();
        f.reset();
        disk.reset();
    }

    void fieldsOfSelectedHosts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected"); // name, IP, MAC, DNS, IPv6, mDNS
        QTest::newRow("named host with everything")
            << 0
            << QStringList { "printer", "10.0.0.7", "02:00:5E:10:00:07", "a.lan\nb.lan", "fe80::7", "printer.local" };
        QTest::newRow("bare address") << 1 << QStringList { "10.0.0.8", "10.0.0.8", "–", "–", "–", "–" };
        QTest::newRow("two hosts") << 2
                                   << QStringList { "Multiple Values", "Multiple Values", "Multiple Values",
                                          "Multiple Values", "Multiple Values", "Multiple Values" };
        QTest::newRow("no selection") << 3
                                      << QStringList { "No Selection", "No Selection", "No Selection", "No Selection",
                                             "No Selection", "No Selection" };
    }
    void fieldsOfSelectedHosts()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        UserDefaults::standard()->setString(QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("MACAddressFormat"));
        Device *full = f->makeHost(office, QStringLiteral("10.0.0.7"), QStringLiteral("02:00:5e:10:00:07"));
        full->setName(QStringLiteral("printer"));
        full->setBonjourName(QStringLiteral("printer.local"));
        f->addDNS(full, QStringLiteral("b.lan"));
        f->addDNS(full, QStringLiteral("a.lan"));
        f->addIPv6(full, QStringLiteral("fe80::7"));
        Device *bare = f->makeHost(office, QStringLiteral("10.0.0.8"));
        f->select(office);
        show();
        const QList<QList<Device *>> selections = { { full }, { bare }, { full, bare }, {} };
        f->selectHosts(selections.at(kind));
        const QList<Pane::Field> fields = { Pane::Name, Pane::IP, Pane::MAC, Pane::DNSNames, Pane::IPv6Addresses,
            Pane::MDNSName };
        QStringList shown;
        for (Pane::Field field : fields)
            shown << text(field);
        if (kind == 0)
            expected[2] = full->macFormatted();
        QCOMPARE(shown, expected);
        // The service list shows only for one host, and links only in the Services scan.
        QVERIFY(!pane->servicesURLsTextField()->isVisibleTo(pane.get()));
        QVERIFY(visibleLinks().isEmpty());

        // A change of a selected host shows at once.
        if (kind == 0) {
            full->setName(QStringLiteral("laser"));
            HX_TRY_COMPARE(text(Pane::Name), QStringLiteral("laser"), 5000);
        }
    }

    void serviceLinksInServicesScan()
    {
        Scan *services = f->makeScan(ScanType::Services, QStringLiteral("Services"));
        Device *host = f->makeHost(office, QStringLiteral("10.0.0.20"));
        host->setBonjourName(QStringLiteral("my-mac.local"));
        // Seven names: five links, two warnings; a hostile one gets no link.
        const QStringList names = { "a.lan", "-oProxyCommand=touch x", "c.lan", "d.lan", "e.lan", "f.lan", "g.lan" };
        for (const QString &name : names)
            f->addDNS(host, name);
        f->addIPv6(host, QStringLiteral("fe80::20"));
        Port *port = Port::uniquePortNumber(22, f->context.get());
        QVERIFY(port);
        const QString service = port->serviceName();
        QVERIFY(!service.isEmpty());

        HXServicesViewController overview;
        f->attach(&overview);
        overview.servicesArrayController()->setContent({ port });
        overview.servicesArrayController()->setSelectedObjects({ port });
        HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::ServicesViewController, &overview);
        f->select(services);
        f->hosts->setContent({ host });
        show();
        f->log.clear();
        f->selectHosts({ host });

        QVERIFY(pane->servicesURLsTextField()->isVisibleTo(pane.get()));
        QCOMPARE(pane->ipURLTextField()->text(),
            QStringLiteral("<a href=\"%1://10.0.0.20\">%1://10.0.0.20</a>").arg(service));
        QVERIFY(pane->mdnsURLTextField()->isVisibleTo(pane.get()));
        QVERIFY(pane->mdnsURLTextField()->text().contains(QStringLiteral("href=\"%1://my-mac.local\"").arg(service)));
        QVERIFY(HXPropertiesViewControllerTestAccess::ipv6URLTextField(pane.get(), 0)
                    ->text()
                    .contains(QStringLiteral("href=\"%1://[fe80::20]\"").arg(service)));
        int domainLinks = 0;
        for (int i = 0; i < Pane::LinkFieldsPerKind; ++i) {
            QLabel *label = HXPropertiesViewControllerTestAccess::domainURLTextField(pane.get(), i);
            QVERIFY(label->isVisibleTo(pane.get()));
            if (label->text().contains(QLatin1String("ProxyCommand"))) {
                QVERIFY2(!label->text().contains(QLatin1String("href")), qPrintable(label->text()));
                QVERIFY(label->text().startsWith(service + QStringLiteral("://-oProxyCommand")));
            } else {
                QVERIFY2(label->text().contains(QLatin1String("href")), qPrintable(label->text()));
            }
            ++domainLinks;
        }
        QCOMPARE(domainLinks, 5);
        QCOMPARE(f->log.filter(QStringLiteral("WARNING '3IUHF§W")).size(), 2);

        // The short mDNS form is no link; without a selected port every link hides.
        host->setBonjourName(QStringLiteral("My Mac"));
        pane->updateURLTextFields();
        QVERIFY(!pane->mdnsURLTextField()->isVisibleTo(pane.get()));
        overview.servicesArrayController()->setSelectedObjects({});
        pane->updateURLTextFields();
        QVERIFY(visibleLinks().isEmpty());
        QVERIFY(!pane->servicesURLsTextField()->isVisibleTo(pane.get()));
    }

    // Lines in memory, and saved lines of hosts whose logs are not loaded: those are shown from
    // their stored values, and only the lines acted on become objects.
    void hostLogsCopyDeleteClear_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("lines in memory") << false;
        QTest::newRow("saved lines") << true;
    }
    void hostLogsCopyDeleteClear()
    {
        QFETCH(bool, saved);
        const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        Device *c = f->makeHost(office, QStringLiteral("10.0.0.3"));
        for (Device *d : { a, b, c })
            d->setLogs({});
        const ObjectID oldest = f->addLog(a, QStringLiteral("New IP address:\n10.0.0.7."), t0)->objectID();
        const ObjectID middle = f->addLog(b, QStringLiteral("Host is offline."), t0.addSecs(60))->objectID();
        const ObjectID newest = f->addLog(a, QStringLiteral("Host is online."), t0.addSecs(120))->objectID();
        f->addLog(c, QStringLiteral("Other."), t0.addSecs(30));
        if (saved)
            reopen(&office, &a, &b, &c);
        const auto made = [&](const ObjectID &id) { return f->context->registeredObject(id) != nullptr; };
        const auto idsOf = [](const QList<Log *> &logs) {
            QList<ObjectID> out;
            for (Log *log : logs)
                out << log->objectID();
            return out;
        };
        f->select(office);
        show();
        f->selectHosts({ a, b });
        QTableView *table = pane->hostLogTableView();
        QCOMPARE(messages(table->model()),
            (QStringList { "Host is online.", "Host is offline.", "New IP address: 10.0.0.7." }));
        QCOMPARE(table->model()->index(2, 0).data(Qt::ToolTipRole).toString(), HXLogTableModel::dateText(t0));
        QCOMPARE(made(middle), !saved);

        // Selected rows in ascending order, then the right-clicked row.
        table->selectionModel()->select(table->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        HXPropertiesViewControllerTestAccess::setClickedLogRow(pane.get(), 1);
        QCOMPARE(idsOf(pane->selectedLogs()), (QList<ObjectID> { newest, oldest, middle }));
        HXPropertiesViewControllerTestAccess::setClickedLogRow(pane.get(), 2); // a selected row adds nothing
        QCOMPARE(idsOf(pane->selectedLogs()), (QList<ObjectID> { newest, oldest }));

        HXPropertiesViewControllerTestAccess::setClickedLogRow(pane.get(), -1);
        table->clearSelection();
        table->selectRow(2);
        pane->copy();
        const QString line = HXLogTableModel::dateText(t0) + QStringLiteral(" : New IP address: 10.0.0.7.");
        HX_TRY_COMPARE(QGuiApplication::clipboard()->text(), line, 5000);
        // Made once in UTF-8: each request for plain text gives those bytes, converted for none.
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        const QByteArray utf8 = copied->data(QStringLiteral("text/plain;charset=utf-8"));
        QCOMPARE(utf8, line.toUtf8());
        for (const QString &format : { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain") })
            QCOMPARE(copied->data(format).constData(), utf8.constData());

        pane->deleteSelectedLogs();
        QVERIFY(!made(oldest) || f->context->registeredObject(oldest)->isDeleted());
        QCOMPARE(messages(table->model()), (QStringList { "Host is online.", "Host is offline." }));
        QCOMPARE(idsOf(pane->hostLogs()), (QList<ObjectID> { newest, middle }));

        // Clearing deletes the lines of every selected host and no other.
        f->selectHosts({ a, b, c });
        QCOMPARE(pane->hostLogs().size(), 3);
        pane->clearLog();
        QVERIFY(pane->hostLogs().isEmpty());
        HX_TRY_VERIFY(a->logs().isEmpty() && b->logs().isEmpty() && c->logs().isEmpty(), 5000);
        QVERIFY(pane->hostLogs().isEmpty());
    }

    // A saved log shown from its stored values is kept between showings: a line added, deleted
    // or changed meanwhile, in this context or by another context's save, shows at the next
    // showing, and at once while the log shows.
    void savedLogStaysCurrent_data()
    {
        QTest::addColumn<bool>("elsewhere"); // by another context's save
        QTest::addColumn<bool>("shown");
        QTest::newRow("here, between showings") << false << false;
        QTest::newRow("here, while shown") << false << true;
        QTest::newRow("another context, between showings") << true << false;
        QTest::newRow("another context, while shown") << true << true;
    }
    void savedLogStaysCurrent()
    {
        QFETCH(bool, elsewhere);
        QFETCH(bool, shown);
        const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        for (Device *d : { a, b })
            d->setLogs({});
        const ObjectID oldest = f->addLog(a, QStringLiteral("Host is offline."), t0)->objectID();
        const ObjectID middle = f->addLog(a, QStringLiteral("New port:\n22."), t0.addSecs(60))->objectID();
        f->addLog(a, QStringLiteral("Host is online."), t0.addSecs(120));
        f->addLog(b, QStringLiteral("Other."), t0);
        const ObjectID host = a->objectID();
        reopen(&office, &a, &b);
        f->addLog(a, QStringLiteral("Not saved yet."), t0.addSecs(100));
        f->select(office);
        show();
        const QAbstractItemModel *model = pane->hostLogTableView()->model();
        f->selectHosts({ a });
        QCOMPARE(messages(model),
            (QStringList { "Host is online.", "Not saved yet.", "New port: 22.", "Host is offline." }));
        QVERIFY(!f->context->registeredObject(middle)); // shown from the stored values
        if (!shown)
            f->selectHosts({ b });

        // The middle line deleted, the oldest changed, a line added between them.
        const auto change = [&](ManagedObjectContext *context) {
            context->deleteObject(context->existingObject(middle));
            static_cast<Log *>(context->existingObject(oldest))->setMessage(QStringLiteral("Changed."));
            auto *log = context->insert<Log>();
            log->setMessage(QStringLiteral("Added."));
            log->setDate(t0.addSecs(90));
            log->setHost(static_cast<Device *>(context->existingObject(host)));
            return context->save();
        };
        QSignalSpy merged(f->context.get(), &ManagedObjectContext::changesMerged);
        if (elsewhere) {
            std::unique_ptr<ManagedObjectContext> worker = f->context->newWorkerContext();
            QThread thread;
            worker->moveToThread(&thread);
            bool saved = false;
            connect(&thread, &QThread::started, worker.get(), [&] {
                saved = change(worker.get());
                worker.reset();
                thread.quit();
            });
            thread.start();
            QVERIFY(thread.wait(hx::test::waitMs(10000)));
            QVERIFY(saved);
            HX_TRY_COMPARE(merged.size(), 1, 5000);
        } else {
            QVERIFY(change(f->context.get()));
        }
        const QStringList expected { "Host is online.", "Not saved yet.", "Added.", "Changed." };
        if (shown) {
            HX_TRY_COMPARE(messages(model), expected, 5000);
        } else {
            f->processEvents();
            f->selectHosts({ a });
            QCOMPARE(messages(model), expected);
        }
        // And so it stays for the next showing.
        f->selectHosts({ b });
        QCOMPARE(messages(model), QStringList { "Other." });
        f->selectHosts({ a });
        QCOMPARE(messages(model), expected);
    }

    // Lines the context holds as objects when a saved log is first read, changed or deleted and
    // not saved: each shows as the context has it, once, never as the store has it, whether it is
    // read with the newest lines, with the rest on another thread, or with Select All before the
    // rest is in (every row selected once it is); and so when the context holds every line of the
    // log.
    void linesHeldAsObjectsShowAsHeld_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<bool>("everyLineHeld");
        QTest::newRow("short log") << 5 << false << false;
        QTest::newRow("long log") << 1000 << false << false;
        QTest::newRow("long log, every line held") << 1000 << false << true;
        QTest::newRow("long log, Select All before the rest is in") << 1000 << true << false;
    }
    void linesHeldAsObjectsShowAsHeld()
    {
        QFETCH(int, count);
        QFETCH(bool, selectAll);
        QFETCH(bool, everyLineHeld);
        const QDateTime t0(QDate(2026, 11, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        a->setLogs({});
        QList<ObjectID> ids;
        QStringList expected; // newest first
        for (int i = 0; i < count; ++i) {
            const QString message = QStringLiteral("Line %1.").arg(i);
            ids << f->addLog(a, message, t0.addSecs(60 * i))->objectID();
            expected.prepend(message);
        }
        reopen(&office, &a);
        if (everyLineHeld)
            QVERIFY(f->context->fetch<Log>(FetchRequest(Log::entityName())).size() >= count);
        QVERIFY(!a->hasLoadedToMany(QStringLiteral("logs")));
        // An older line and one of the newest changed, the next of each deleted.
        for (const int line : { 1, count - 2 }) {
            const QString changed = QStringLiteral("Line %1, changed.").arg(line);
            static_cast<Log *>(f->context->existingObject(ids.at(line)))->setMessage(changed);
            expected[count - 1 - line] = changed;
        }
        for (const int line : { count - 1, 2 }) {
            f->context->deleteObject(f->context->existingObject(ids.at(line)));
            expected.removeOne(QStringLiteral("Line %1.").arg(line));
        }
        QVERIFY(f->context->hasChanges());
        f->select(office);
        show();
        QTableView *table = pane->hostLogTableView();
        const QAbstractItemModel *model = table->model();
        f->hosts->setSelectedObjects({ a });
        if (selectAll) {
            table->setFocus();
            QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
            QVERIFY(model->rowCount() < expected.size());
        }
        HX_TRY_COMPARE(messages(model), expected, 5000);
        f->processEvents();
        QCOMPARE(messages(model), expected);
        if (selectAll)
            QCOMPARE(table->selectionModel()->selectedRows().size(), expected.size());
        // Shown again from the lines kept.
        f->hosts->setSelectedObjects({});
        f->hosts->setSelectedObjects({ a });
        HX_TRY_COMPARE(messages(model), expected, 5000);
        QVERIFY(f->context->hasChanges());
    }

    void scanLogFollowsItsDefault_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("lines in memory") << false;
        QTest::newRow("saved lines") << true;
    }
    void scanLogFollowsItsDefault()
    {
        QFETCH(bool, saved);
        const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        a->setLogs({});
        const ObjectID line = f->addLog(a, QStringLiteral("Host is online."), t0)->objectID();
        Scan *folder = f->makeScan(ScanType::Folder, QStringLiteral("Folder"));
        if (saved)
            reopen(&office, &a, &folder);
        const auto shownIds = [&] {
            QList<ObjectID> out;
            for (Log *log : pane->scanLogs())
                out << log->objectID();
            return out;
        };
        f->select(office);
        show();
        UserDefaults::standard()->setInteger(1, QStringLiteral("SelectedInfosSettingsTab"));
        QCOMPARE(pane->pages()->currentIndex(), 1);
        QVERIFY(pane->scanLogs().isEmpty()); // not shown: not loaded
        UserDefaults::standard()->setBool(true, QStringLiteral("IsShowingScansLog"));
        QAbstractItemModel *model = pane->scanLogsTableView()->model();
        HX_TRY_COMPARE(model->rowCount(), 1, 5000);
        QCOMPARE(model->index(0, HXLogTableModel::HostColumn).data().toString(), QStringLiteral("10.0.0.1"));
        QCOMPARE(model->index(0, HXLogTableModel::MessageColumn).data().toString(), QStringLiteral("Host is online."));
        QCOMPARE(f->context->registeredObject(line) != nullptr, !saved);
        // A new line of the host goes above it.
        Log *later = f->addLog(a, QStringLiteral("Host is offline."), t0.addSecs(60));
        HX_TRY_COMPARE(shownIds(), (QList<ObjectID> { later->objectID(), line }), 5000);
        // A scan that cannot hold hosts leaves the log as it was.
        f->select(folder);
        QCOMPARE(shownIds(), (QList<ObjectID> { later->objectID(), line }));
        // A host moved to another scan takes its lines along.
        QVERIFY(f->context->save());
        a->setScan(f->makeScan(ScanType::Custom, QStringLiteral("Lab")));
        HX_TRY_COMPARE(model->rowCount(), 0, 5000);
    }

    // The shown log follows its own lines and nothing else: a new host in the scan or a line of
    // a host in another scan leaves its rows, selection and model alone; a new line of a shown
    // host appears where its date puts it, a deleted one leaves. Selecting the scan reads its
    // log once.
    void shownLogsFollowTheirLines_data()
    {
        QTest::addColumn<bool>("scanLog");
        QTest::newRow("host log") << false;
        QTest::newRow("scan log") << true;
    }
    void shownLogsFollowTheirLines()
    {
        QFETCH(bool, scanLog);
        const QDateTime t0(QDate(2020, 3, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Device *elsewhere = f->makeHost(lab, QStringLiteral("10.0.1.1"));
        for (Device *d : { a, elsewhere })
            d->setLogs({});
        QList<Log *> lines; // newest first
        for (int i = 0; i < 40; ++i)
            lines.prepend(f->addLog(a, QStringLiteral("Line %1.").arg(i), t0.addSecs(60 * i)));
        UserDefaults::standard()->setBool(scanLog, QStringLiteral("IsShowingScansLog"));
        UserDefaults::standard()->setInteger(scanLog ? 1 : 0, QStringLiteral("SelectedInfosSettingsTab"));
        f->select(lab);
        show();
        QTableView *table = scanLog ? pane->scanLogsTableView() : pane->hostLogTableView();
        QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
        const auto shown = [&] { return scanLog ? pane->scanLogs() : pane->hostLogs(); };
        f->select(office);
        if (!scanLog)
            f->selectHosts({ a });
        HX_TRY_COMPARE(shown(), lines, 5000);
        QCOMPARE(resets.size(), 1);

        table->selectRow(5);
        resets.clear();
        Device *added = f->makeHost(office, QStringLiteral("10.0.0.3"));
        f->addLog(elsewhere, QStringLiteral("Elsewhere."), t0.addSecs(3600));
        HX_TRY_VERIFY(f->arrangedIps().contains(QStringLiteral("10.0.0.3")), 5000);
        f->processEvents();
        // The new host's own first lines join the scan log, on top (they are of now).
        const QList<Log *> joined = scanLog ? added->logs() : QList<Log *>();
        const QList<Log *> top = shown().first(joined.size());
        QCOMPARE(QSet<Log *>(top.cbegin(), top.cend()), QSet<Log *>(joined.cbegin(), joined.cend()));
        const auto rest = [&] { return shown().mid(joined.size()); };
        QCOMPARE(rest(), lines);

        Log *newest = f->addLog(scanLog ? added : a, QStringLiteral("Host is online."), t0.addSecs(7200));
        Log *between = f->addLog(a, QStringLiteral("Between."), t0.addSecs(60 * 20 + 30));
        QList<Log *> expected = lines;
        expected.insert(expected.indexOf(lines.at(39 - 20)), between);
        expected.prepend(newest);
        HX_TRY_COMPARE(rest(), expected, 5000);
        if (scanLog)
            QCOMPARE(table->model()->index(int(joined.size()), HXLogTableModel::HostColumn).data().toString(),
                QStringLiteral("10.0.0.3"));
        f->context->deleteObject(lines.at(3));
        expected.removeOne(lines.at(3));
        HX_TRY_COMPARE(rest(), expected, 5000);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(pane->selectedLogs(), QList<Log *> { lines.at(5) });
    }

    // A long saved log shows its newest lines at once and the older ones below them as they are
    // read, without moving the view or the selection. Whatever happens while they are read (a
    // line added or deleted here or by another context's save, another selection, Select All
    // and Copy), every line ends up shown once and none stale, and only the selected host's.
    void longLogShowsItsNewestLinesFirst_data()
    {
        QTest::addColumn<int>("during");
        QTest::newRow("nothing") << int(Nothing);
        QTest::newRow("a line added and one deleted here") << int(AddedHere);
        QTest::newRow("a line deleted here") << int(DeletedHere);
        QTest::newRow("lines changed and deleted by another context") << int(ChangedElsewhere);
        QTest::newRow("another host selected") << int(OtherSelection);
        QTest::newRow("Select All and Copy") << int(SelectAllCopy);
        QTest::newRow("Clear Log") << int(ClearedHere);
    }
    void longLogShowsItsNewestLinesFirst()
    {
        QFETCH(int, during);
        constexpr int count = 1000;
        const QDateTime t0(QDate(2026, 11, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        for (Device *d : { a, b })
            d->setLogs({});
        const auto messageOf = [](int line) {
            return line % 7 ? QStringLiteral("Line %1.").arg(line)
                            : QStringLiteral("Line %1: the host answers again after a long time offline.").arg(line);
        };
        QStringList expected; // newest first
        QList<ObjectID> ids; // by line number
        for (int i = 0; i < count; ++i) {
            ids << f->addLog(a, messageOf(i), t0.addSecs(60 * i))->objectID();
            expected.prepend(messageOf(i));
        }
        QStringList others;
        for (int i = 0; i < 400; ++i)
            others.prepend(f->addLog(b, QStringLiteral("Other %1.").arg(i), t0.addSecs(60 * i + 30))->message());
        reopen(&office, &a, &b);
        f->select(office);
        show();
        auto *table = qobject_cast<HXLogTableView *>(pane->hostLogTableView());
        QVERIFY(table);
        const QAbstractItemModel *model = table->model();
        // Selected without the event loop running: the rest cannot be in yet.
        f->hosts->setSelectedObjects({ a });
        QVERIFY(model->rowCount() >= 100 && model->rowCount() < count);
        QCOMPARE(messages(model).first(5), expected.first(5));
        table->selectRow(3);
        const auto remove = [&](ManagedObjectContext *context, int line) {
            context->deleteObject(context->existingObject(ids.at(line)));
            expected.removeOne(messageOf(line));
        };
        switch (DuringRead(during)) {
        case Nothing:
            break;
        case AddedHere: {
            Log *added = f->addLog(a, QStringLiteral("Added."), t0.addSecs(60 * 100 + 10));
            expected.insert(expected.indexOf(messageOf(100)), added->message());
            remove(f->context.get(), 50);
            QVERIFY(f->context->save());
            break;
        }
        case DeletedHere:
            remove(f->context.get(), 20);
            break;
        case ChangedElsewhere: {
            QVERIFY(saveElsewhere([&](ManagedObjectContext &worker) {
                static_cast<Log *>(worker.existingObject(ids.at(10)))->setMessage(QStringLiteral("Changed."));
                worker.deleteObject(worker.existingObject(ids.at(30)));
            }));
            expected[expected.indexOf(messageOf(10))] = QStringLiteral("Changed.");
            expected.removeOne(messageOf(30));
            break;
        }
        case OtherSelection:
            f->hosts->setSelectedObjects({ b });
            expected = others;
            break;
        case SelectAllCopy: {
            // Neither waits on this thread for the rest: the read under way brings it, its rows
            // join the selection as they come, and the copy takes them too.
            QGuiApplication::clipboard()->clear();
            table->setFocus();
            StatementCount statements(sqliteHandleOf(f->context->coordinator()->connection()));
            MainThreadGaps gaps;
            QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
            pane->copy();
            gaps.stop();
            QCOMPARE(statements.stop(), 0);
            QVERIFY2(gaps.worstCpuMs() < 50, qPrintable(QStringLiteral("%1 ms").arg(gaps.worstCpuMs())));
            QVERIFY(model->rowCount() < count);
            HX_TRY_COMPARE(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), count - 1, 5000);
            const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
            QCOMPARE(copied.size(), count);
            for (int line = 0; line < count; ++line)
                QVERIFY2(copied.at(line).endsWith(QStringLiteral(" : ") + expected.at(line)), qPrintable(copied.at(line)));
            QCOMPARE(table->selectionModel()->selectedRows().size(), count);
            break;
        }
        case ClearedHere: {
            // The read stops where it runs; nothing of the log is read here.
            StatementCount statements(sqliteHandleOf(f->context->coordinator()->connection()));
            pane->clearLog();
            QCOMPARE(statements.stop(), 0);
            QCOMPARE(model->rowCount(), 0);
            expected.clear();
            break;
        }
        }
        HX_TRY_COMPARE(messages(model), expected, 5000);
        // Nothing else comes.
        f->processEvents();
        QCOMPARE(messages(model), expected);
        if (during == ClearedHere) {
            // Every line leaves the store; shown again, the log is empty.
            HX_TRY_VERIFY(a->logs().isEmpty(), 5000);
            f->hosts->setSelectedObjects({});
            f->hosts->setSelectedObjects({ a });
            f->processEvents();
            QCOMPARE(model->rowCount(), 0);
            return;
        }
        if (during != OtherSelection && during != SelectAllCopy)
            QCOMPARE(table->selectionModel()->selectedRows(), QModelIndexList { model->index(3, 0) });
        // The oldest line reads in full at the bottom.
        QScrollBar *bar = table->verticalScrollBar();
        bar->setValue(bar->maximum());
        const int last = model->rowCount() - 1;
        HX_TRY_VERIFY(table->lineViewportPosition(last) >= 0
                && table->lineViewportPosition(last) + table->lineHeight(last) <= table->viewport()->height(),
            5000);
        QCOMPARE(model->index(last, 1).data().toString(), expected.last());
        QVERIFY(table->lineHeight(last) >= table->fittingHeight(last));

        // Shown again, kept whole: the newest lines first again, the rest on the next pass.
        if (during != OtherSelection) {
            f->hosts->setSelectedObjects({});
            f->hosts->setSelectedObjects({ a });
            QVERIFY(model->rowCount() >= 100 && model->rowCount() < expected.size());
            QCOMPARE(messages(model).first(5), expected.first(5));
            HX_TRY_COMPARE(messages(model), expected, 5000);
        }
    }

    // The scan log of a host read before (kept whole) and a long one read now: the older lines
    // of both come in below the newest ones, in one insertion, in date order.
    void scanLogOlderLinesGoBelow()
    {
        const QDateTime t0(QDate(2026, 11, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        for (Device *d : { a, b })
            d->setLogs({});
        QList<QPair<QDateTime, QString>> lines;
        for (int i = 0; i < 1000; ++i)
            lines.append({ t0.addSecs(60 * i), f->addLog(a, QStringLiteral("A %1.").arg(i), t0.addSecs(60 * i))->message() });
        for (int i = 0; i < 400; ++i)
            lines.append({ t0.addSecs(60 * i + 30),
                f->addLog(b, QStringLiteral("B %1.").arg(i), t0.addSecs(60 * i + 30))->message() });
        std::sort(lines.begin(), lines.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
        QStringList expected;
        for (const auto &line : std::as_const(lines))
            expected << line.second;
        reopen(&office, &a, &b);
        f->select(office);
        show();
        f->selectHosts({ b }); // b's log is read whole and kept
        HX_TRY_COMPARE(pane->hostLogTableView()->model()->rowCount(), 400, 5000);
        UserDefaults::standard()->setBool(true, QStringLiteral("IsShowingScansLog"));
        UserDefaults::standard()->setInteger(1, QStringLiteral("SelectedInfosSettingsTab"));
        const QAbstractItemModel *model = pane->scanLogsTableView()->model();
        HX_TRY_VERIFY(model->rowCount() > 0, 5000);
        const int first = model->rowCount();
        QVERIFY(first < expected.size());
        QCOMPARE(messages(model), expected.first(first));
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        HX_TRY_COMPARE(messages(model), expected, 5000);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), first);
    }

    // Many older lines come in passes of the event loop, each below the rows shown, newest first
    // (lines of one time in the order they were written), while the selection stays. Whatever
    // happens between two passes (lines added, deleted or changed here, lines changed and deleted by
    // another context, a host leaving the scan, another scan selected, Select All), while the
    // lines are still being looked at or once they are being shown, every line ends up shown
    // once, in date order, none stale, and only the selected log's.
    void olderLinesComeInPasses_data()
    {
        QTest::addColumn<bool>("scanLog");
        QTest::addColumn<int>("between");
        QTest::addColumn<bool>("looking"); // the change comes while the lines are looked at
        QTest::newRow("host log") << false << int(NoChange) << false;
        QTest::newRow("scan log") << true << int(NoChange) << false;
        for (const bool looking : { false, true }) {
            const char *when = looking ? ", while looked at" : "";
            QTest::addRow("lines added, deleted and changed here%s", when) << true << int(AddedDeletedChangedHere) << looking;
            QTest::addRow("lines changed and deleted by another context%s", when)
                << true << int(ChangedAndDeletedElsewhere) << looking;
            QTest::addRow("a host leaving the scan%s", when) << true << int(HostLeaves) << looking;
            QTest::addRow("another scan selected%s", when) << true << int(OtherScan) << looking;
            QTest::addRow("Select All%s", when) << true << int(SelectAll) << looking;
        }
    }
    void olderLinesComeInPasses()
    {
        QFETCH(bool, scanLog);
        QFETCH(int, between);
        QFETCH(bool, looking);
        constexpr int perPass = 150;
        const QDateTime t0(QDate(2026, 11, 1), QTime(9, 0));
        Scan *lab = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        Device *c = f->makeHost(lab, QStringLiteral("10.0.0.3"));
        for (Device *d : { a, b, c })
            d->setLogs({});
        struct Written
        {
            QDateTime when;
            QString message; // begins with its host's letter
        };
        QList<Written> written; // in the order written
        QHash<QString, ObjectID> ids;
        const auto write = [&](Device *host, const QString &message, const QDateTime &when) {
            ids.insert(message, f->addLog(host, message, when)->objectID());
            written.append({ when, message });
        };
        // a: two lines a minute; b: between a's minutes.
        for (int i = 0; i < 500; ++i)
            for (int k = 0; k < 2; ++k)
                write(a, QStringLiteral("A %1.%2").arg(i).arg(k), t0.addSecs(60 * i));
        for (int i = 0; i < 400; ++i)
            write(b, QStringLiteral("B %1.").arg(i), t0.addSecs(60 * i + 30));
        for (int i = 0; i < 20; ++i)
            write(c, QStringLiteral("C %1.").arg(i), t0.addSecs(60 * i + 45));
        reopen(&office, &lab, &a, &b, &c);
        // The log of the hosts of these letters, newest first; lines of one time as written.
        const auto expectedOf = [&](const QString &hosts) {
            QList<Written> lines = written;
            lines.removeIf([&](const Written &w) { return !hosts.contains(w.message.at(0)); });
            std::stable_sort(
                lines.begin(), lines.end(), [](const Written &x, const Written &y) { return x.when > y.when; });
            QStringList out;
            for (const Written &w : std::as_const(lines))
                out << w.message;
            return out;
        };
        QStringList expected = expectedOf(scanLog ? QStringLiteral("AB") : QStringLiteral("A"));
        const int count = int(expected.size());
        f->select(office);
        show();
        QTableView *table = scanLog ? pane->scanLogsTableView() : pane->hostLogTableView();
        auto *model = qobject_cast<HXLogTableModel *>(table->model());
        QVERIFY(model);
        HXLogTableModelTestAccess::setLinesPerPass(model, perPass);
        QList<int> passes; // the rows each insertion adds
        std::function<void()> act;
        // After the first pass that shows rows, or with `looking` the first that looks at lines,
        // before the next one: queued now, it runs first.
        const auto actNext = [&] {
            if (act)
                QMetaObject::invokeMethod(this, std::exchange(act, nullptr), Qt::QueuedConnection);
        };
        connect(model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            passes << last - first + 1;
            if (!looking)
                actNext();
        });
        EventWatch modelPasses(model, QEvent::MetaCall, [&] {
            if (looking)
                actNext();
        });
        if (scanLog) {
            UserDefaults::standard()->setBool(true, QStringLiteral("IsShowingScansLog"));
            UserDefaults::standard()->setInteger(1, QStringLiteral("SelectedInfosSettingsTab"));
        } else {
            f->hosts->setSelectedObjects({ a });
        }
        const int first = model->rowCount();
        QVERIFY(first >= 100 && first < count - 3 * perPass);
        QCOMPARE(messages(model), expected.first(first));
        table->selectRow(3);
        const auto remove = [&](ManagedObjectContext *context, const QString &message) {
            context->deleteObject(context->existingObject(ids.value(message)));
            expected.removeOne(message);
        };
        switch (BetweenPasses(between)) {
        case NoChange:
            break;
        case AddedDeletedChangedHere:
            act = [&] {
                QVERIFY(model->hasComingLines());
                // Among the lines still to come: the line added shows once, the deleted one and the
                // one moved to another host never, the changed one as it is now.
                Log *added = f->addLog(b, QStringLiteral("Added."), t0.addSecs(60 * 100 + 40));
                expected.insert(expected.indexOf(QStringLiteral("B 100.")), added->message());
                remove(f->context.get(), QStringLiteral("A 3.1"));
                static_cast<Log *>(f->context->existingObject(ids.value(QStringLiteral("B 50."))))
                    ->setMessage(QStringLiteral("Changed here."));
                expected[expected.indexOf(QStringLiteral("B 50."))] = QStringLiteral("Changed here.");
                // Moved to a host of another scan: it leaves.
                static_cast<Log *>(f->context->existingObject(ids.value(QStringLiteral("A 7.0"))))->setHost(c);
                expected.removeOne(QStringLiteral("A 7.0"));
                QVERIFY(f->context->save());
            };
            break;
        case ChangedAndDeletedElsewhere:
            act = [&] {
                QVERIFY(model->hasComingLines());
                QVERIFY(saveElsewhere([&](ManagedObjectContext &worker) {
                    static_cast<Log *>(worker.existingObject(ids.value(QStringLiteral("B 20."))))
                        ->setMessage(QStringLiteral("Changed."));
                    worker.deleteObject(worker.existingObject(ids.value(QStringLiteral("A 30.0"))));
                }));
                expected[expected.indexOf(QStringLiteral("B 20."))] = QStringLiteral("Changed.");
                expected.removeOne(QStringLiteral("A 30.0"));
            };
            break;
        case HostLeaves:
            act = [&] {
                QVERIFY(model->hasComingLines());
                b->setScan(lab);
                expected = expectedOf(QStringLiteral("A"));
            };
            break;
        case OtherScan:
            act = [&] {
                QVERIFY(model->hasComingLines());
                f->tree->selectScan(lab);
                expected = expectedOf(QStringLiteral("C"));
            };
            break;
        case SelectAll:
            act = [&] {
                QVERIFY(model->hasComingLines());
                table->setFocus();
                QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
                // The rest still comes in passes, selected as it comes.
                QVERIFY(model->rowCount() < count);
                QVERIFY(model->hasComingLines());
            };
            break;
        }
        if (act && looking) {
            // Before any older line shows.
            act = [&, change = act] {
                QCOMPARE(model->rowCount(), first);
                change();
            };
        }
        HX_TRY_COMPARE(messages(model), expected, 5000);
        QVERIFY(!act); // done between two passes
        // Nothing else comes.
        f->processEvents();
        QCOMPARE(messages(model), expected);
        QVERIFY(!model->hasComingLines());
        if (between == NoChange) {
            // In passes of at most `perPass` rows, each at the end.
            QCOMPARE(passes.size(), (count - first + perPass - 1) / perPass);
            QVERIFY(std::all_of(passes.cbegin(), passes.cend(), [](int rows) { return rows <= perPass; }));
        }
        if (between != OtherScan && between != SelectAll)
            QCOMPARE(table->selectionModel()->selectedRows(), QModelIndexList { model->index(3, 0) });
        if (between == SelectAll)
            QCOMPARE(table->selectionModel()->selectedRows().size(), count);
        if (scanLog && between != OtherScan && between != HostLeaves) {
            const int last = model->rowCount() - 1;
            QCOMPARE(model->index(last, HXLogTableModel::HostColumn).data().toString(), QStringLiteral("10.0.0.1"));
        }
    }

    // A long log shown again after another host, kept whole or read again past the cap of lines
    // kept, is handed to its table in parts: between two passes of the table's own, no more
    // than two passes' lines come in (the rest waits), and every line ends up shown in order.
    void longLogShownAgainComesInParts_data()
    {
        QTest::addColumn<bool>("pastTheCap");
        QTest::newRow("kept whole") << false;
        QTest::newRow("read again past the cap") << true;
    }
    void longLogShownAgainComesInParts()
    {
        QFETCH(bool, pastTheCap);
        constexpr int count = 1200;
        constexpr int perPass = 100;
        const QDateTime t0(QDate(2026, 11, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        for (Device *d : { a, b })
            d->setLogs({});
        QStringList expected; // newest first, two lines a time in the order written
        QList<qint64> ids;
        for (int i = 0; i < count; ++i) {
            const QString message = QStringLiteral("Line %1.").arg(i);
            ids << f->addLog(a, message, t0.addSecs(30 * (i / 2)))->objectID().row;
            expected.insert(i % 2 ? 1 : 0, message);
        }
        f->addLog(b, QStringLiteral("Other."), t0);
        reopen(&office, &a, &b);
        f->select(office);
        show();
        QTableView *table = pane->hostLogTableView();
        auto *model = qobject_cast<HXLogTableModel *>(table->model());
        QVERIFY(model);
        HXLogTableModelTestAccess::setLinesPerPass(model, perPass);
        f->hosts->setSelectedObjects({ a });
        HX_TRY_COMPARE(messages(model), expected, 5000);
        auto *cache = pane->findChild<LogLineCache *>();
        QVERIFY(cache);
        if (pastTheCap)
            LogLineCacheTestAccess::setMaxValueLines(cache, count - 1);
        f->hosts->setSelectedObjects({ b });
        QCOMPARE(messages(model), QStringList { QStringLiteral("Other.") });

        const auto held = [&] {
            return int(std::count_if(ids.cbegin(), ids.cend(), [&](qint64 id) { return model->contains(id); }));
        };
        f->hosts->setSelectedObjects({ a });
        const int first = model->rowCount();
        QVERIFY(first >= 100 && first < count);
        QCOMPARE(messages(model), expected.first(first));
        int before = held();
        int most = 0;
        EventWatch passes(model, QEvent::MetaCall, [&] {
            const int now = held();
            most = std::max(most, now - before);
            before = now;
        });
        HX_TRY_COMPARE(messages(model), expected, 5000);
        most = std::max(most, held() - before);
        QVERIFY2(most <= 2 * perPass, qPrintable(QStringLiteral("%1 lines between two passes").arg(most)));
    }

    // A long log shows each message in full in the rows on screen, wrapped at spaces, wherever it
    // is scrolled and however wide the pane is: each row is as high as its lines, no higher.
    void longLogReadsInFullWhereverItIsScrolled()
    {
        const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        a->setLogs({});
        const QStringList messages = { QStringLiteral("Host is online."),
            QStringLiteral("New MAC address:\n4E:00:3E:B5:EB:92."),
            QStringLiteral("The host answers again after it had been offline for a long time, and it has a new name."),
            QStringLiteral("New DNS name:\nprinter.office.example.com.") };
        for (int i = 0; i < 600; ++i)
            f->addLog(a, messages.at(i % messages.size()), t0.addSecs(60 * i));
        f->select(office);
        show();
        f->selectHosts({ a });
        auto *table = qobject_cast<HXLogTableView *>(pane->hostLogTableView());
        QVERIFY(table);
        HX_TRY_COMPARE(table->model()->rowCount(), 600, 5000);
        const auto cutRow = [table]() -> QString {
            const int column = table->model()->columnCount() - 1;
            const int width = table->textRect(QRect(0, 0, table->columnWidth(column), 1)).width();
            const int top = table->lineAt(0);
            const int bottom = table->lineAt(table->viewport()->height() - 1);
            for (int row = top; row >= 0 && row <= (bottom < 0 ? table->model()->rowCount() - 1 : bottom); ++row) {
                const QString text = table->model()->index(row, column).data().toString();
                const int line = table->fontMetrics().height();
                // The date's lines, the message's lines wherever the text allows a break, and as
                // the table draws them (at spaces only).
                const int date = int(table->model()->index(row, 0).data().toString().count(QLatin1Char('\n')) + 1) * line;
                const int needed = std::max(date,
                    table->fontMetrics().boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height());
                const int drawn
                    = std::max(date, int(HXLogTableView::wrappedLines(text, table->font(), width).size()) * line);
                const int height = table->lineHeight(row);
                if (height < needed || height < drawn || height >= drawn + line)
                    return QStringLiteral("row %1, %2 px for %3 px: %4").arg(row).arg(height).arg(drawn).arg(text);
            }
            return QString();
        };
        for (const int width : { 320, 230, 420 }) {
            pane->resize(width, pane->height());
            for (const double at : { 0.0, 0.5, 1.0 }) {
                QScrollBar *bar = table->verticalScrollBar();
                bar->setValue(int(at * bar->maximum()));
                HX_TRY_VERIFY2(
                    cutRow().isEmpty(), qPrintable(QStringLiteral("%1 px wide: ").arg(width) + cutRow()), 5000);
            }
        }
        // Scrolled to its end, the last line is on screen.
        QScrollBar *bar = table->verticalScrollBar();
        bar->setValue(bar->maximum());
        const int last = table->model()->rowCount() - 1;
        HX_TRY_VERIFY(table->lineViewportPosition(last) + table->lineHeight(last) <= table->viewport()->height(), 5000);
    }

    // A new line at the top of a log whose top line is of several lines: each row is as high as
    // its own text, the new one and the one it moved down alike.
    void newLineAtTheTopTakesItsOwnHeight()
    {
        const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        a->setLogs({});
        for (int i = 0; i < 20; ++i)
            f->addLog(a, QStringLiteral("Line %1.").arg(i), t0.addSecs(60 * i));
        f->addLog(a,
            QStringLiteral("The host answers again after it had been offline for a long time, and it has a new name."),
            t0.addSecs(3600));
        f->select(office);
        show();
        f->selectHosts({ a });
        auto *table = qobject_cast<HXLogTableView *>(pane->hostLogTableView());
        QVERIFY(table);
        HX_TRY_COMPARE(table->model()->rowCount(), 21, 5000);
        table->viewport()->repaint();
        const int oneLine = table->fittingHeight(1);
        QVERIFY(table->lineHeight(0) > oneLine);
        f->addLog(a, QStringLiteral("Host is online."), t0.addSecs(7200));
        QVERIFY(f->context->save());
        HX_TRY_COMPARE(table->model()->rowCount(), 22, 5000);
        QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("Host is online."));
        table->viewport()->repaint();
        for (int row = 0; row < 3; ++row)
            QCOMPARE(table->lineHeight(row), table->fittingHeight(row));
        QCOMPARE(table->lineHeight(0), oneLine);
    }

    // Scrolled through a log longer than the heights a table keeps: it keeps no more than that.
    void keptHeightsStayBounded()
    {
        const int count = int(LogTableViewProbe::kMostKept) + 500;
        const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        a->setLogs({});
        for (int i = 0; i < count; ++i)
            f->addLog(a, QStringLiteral("Line %1.").arg(i), t0.addSecs(60 * i));
        f->select(office);
        show();
        f->selectHosts({ a });
        auto *table = qobject_cast<HXLogTableView *>(pane->hostLogTableView());
        QVERIFY(table);
        HX_TRY_COMPARE(table->model()->rowCount(), count, 5000);
        QScrollBar *bar = table->verticalScrollBar();
        size_t most = 0;
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
            bar->setValue(value);
            table->viewport()->repaint();
            most = std::max(most, LogTableViewProbe::keptHeights(*table));
        }
        QCOMPARE(bar->value(), bar->maximum() - bar->maximum() % bar->pageStep());
        QVERIFY2(most <= LogTableViewProbe::kMostKept, qPrintable(QString::number(most)));
    }

    // The lines of logs read from the store are kept up to a cap: past it, the log used longest
    // ago is forgotten (read again when shown again), the one used last is kept.
    void cachedLogsForgetTheOneUsedLongestAgo()
    {
        constexpr int perHost = 200;
        const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0));
        QList<Device *> hosts;
        for (int h = 0; h < 3; ++h) {
            Device *host = f->makeHost(office, QStringLiteral("10.0.0.%1").arg(h + 1));
            host->setLogs({});
            for (int i = 0; i < perHost; ++i)
                f->addLog(host, QStringLiteral("Host %1, line %2.").arg(h).arg(i), t0.addSecs(60 * i));
            hosts << host;
        }
        Device *a = hosts.at(0), *b = hosts.at(1), *c = hosts.at(2);
        reopen(&office, &a, &b, &c);
        f->select(office);
        show();
        const QAbstractItemModel *model = pane->hostLogTableView()->model();
        // Shows a host's log; the statements that read log lines for it.
        const auto logReadsToShow = [&](Device *host) {
            StatementCount statements(sqliteHandleOf(f->context->coordinator()->connection()));
            f->selectHosts({ host });
            const int reads = statements.countOf("\"Log\"");
            return model->rowCount() == perHost ? reads : -1;
        };
        QVERIFY(logReadsToShow(a) > 0);
        auto *cache = pane->findChild<LogLineCache *>();
        QVERIFY(cache);
        LogLineCacheTestAccess::setMaxValueLines(cache, 2 * perHost);
        QVERIFY(logReadsToShow(b) > 0);
        QCOMPARE(logReadsToShow(a), 0); // kept; now the one used last
        QVERIFY(logReadsToShow(c) > 0); // past the cap: b goes, not a
        QCOMPARE(logReadsToShow(a), 0);
        QVERIFY(logReadsToShow(b) > 0);
    }

    // A log the disk cannot read says so in its table, and shows once the disk reads again,
    // without another selection.
    void unreadLogSaysSoAndShowsOnceRead()
    {
        // The disk's file layer goes under the store before it opens.
        f.reset();
        disk = std::make_unique<FailingReads>(QStringLiteral("Halvexo.sqlite"), qint64(1) << 50);
        f = std::make_unique<InspectorFixture>();
        office = f->makeScan(ScanType::Custom, QStringLiteral("Office"));
        const QDateTime t0(QDate(2026, 12, 1), QTime(9, 0));
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        for (Device *d : { a, b })
            d->setLogs({});
        for (int i = 0; i < 50; ++i)
            f->addLog(a, QStringLiteral("Line %1.").arg(i), t0.addSecs(60 * i));
        f->addLog(b, QStringLiteral("Other."), t0);
        reopen(&office, &a, &b);
        f->select(office);
        show();
        f->selectHosts({ b });
        auto *table = qobject_cast<HXLogTableView *>(pane->hostLogTableView());
        QVERIFY(table);
        HX_TRY_COMPARE(table->model()->rowCount(), 1, 5000);
        QVERIFY(LogTableViewProbe::emptyText(table).isEmpty());
        QVERIFY(QSqlQuery(f->context->coordinator()->connection()).exec(QStringLiteral("PRAGMA shrink_memory")));
        disk->failFrom(4096);
        f->selectHosts({ a });
        QCOMPARE(table->model()->rowCount(), 0);
        QCOMPARE(LogTableViewProbe::emptyText(table), QStringLiteral("The disk could not read this log."));
        HX_TRY_VERIFY(StoreReads::instance()->failing(), 5000);
        disk->failFrom(qint64(1) << 50);
        f->clock.advance(StoreReads::kRetryMs);
        HX_TRY_VERIFY(!StoreReads::instance()->failing(), 10000);
        HX_TRY_COMPARE(table->model()->rowCount(), 50, 5000);
        QVERIFY(LogTableViewProbe::emptyText(table).isEmpty());
        QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("Line 49."));
    }

    // Messages wrap at spaces: an address stays on one line; only a word wider than the column is
    // broken inside, the rest of its message still at spaces; nothing is lost or wider than the
    // column.
    void messagesWrapAtSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fitting"); // the widest text that the column is made to fit
        QTest::addColumn<QStringList>("whole"); // texts that must not be broken
        QTest::newRow("MAC address") << "New MAC address: 4E:00:3E:B5:EB:92." << "New MAC address: 4E:00"
                                     << QStringList { "4E:00:3E:B5:EB:92." };
        QTest::newRow("IP address") << "New IP address: 198.18.100.200." << "New IP address: 198.1"
                                    << QStringList { "198.18.100.200." };
        QTest::newRow("words") << "The host answers again after it had been offline." << "The host answers"
                               << QStringList { "answers", "offline." };
        QTest::newRow("word wider than the column")
            << "Name: abcdefghijklmnopqrstuvwxyzabcdefghijklmnop, MAC 4E:00:3E:B5:EB:92." << "MAC 4E:00:3E:B5:EB:92."
            << QStringList { "4E:00:3E:B5:EB:92." };
        QTest::newRow("fits") << "Host is online." << "Host is online." << QStringList { "Host is online." };
    }
    void messagesWrapAtSpaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, fitting);
        QFETCH(QStringList, whole);
        const QFont font;
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(fitting);
        const QStringList lines = HXLogTableView::wrappedLines(text, font, width);
        QCOMPARE(lines.join(QString()), text);
        for (const QString &line : lines)
            QVERIFY2(metrics.horizontalAdvance(line.trimmed()) <= width, qPrintable(line));
        for (const QString &part : whole)
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(part); }),
                qPrintable(lines.join(QLatin1Char('|'))));
        if (metrics.horizontalAdvance(text) > width)
            QVERIFY(lines.size() > 1);
    }

    void notesOpenAndWriteToEverySelectedHost()
    {
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        Device *b = f->makeHost(office, QStringLiteral("10.0.0.2"));
        f->select(office);
        show();
        QCOMPARE(HXPropertiesViewControllerTestAccess::notesHeight(pane.get()), 0);
        pane->updateNotesVisability(pane.get()); // already at its height: nothing
        UserDefaults::standard()->setBool(true, QStringLiteral("IsShowingHostNotes"));
        HX_TRY_VERIFY(HXPropertiesViewControllerTestAccess::notesHeight(pane.get()) > 0, 5000);
        f->selectHosts({ a, b });
        HXPropertiesViewControllerTestAccess::notesTextView(pane.get())->setPlainText(QStringLiteral("rack 4"));
        HX_TRY_COMPARE(a->comment(), QStringLiteral("rack 4"), 5000);
        QCOMPARE(b->comment(), QStringLiteral("rack 4"));
        UserDefaults::standard()->setBool(false, QStringLiteral("IsShowingHostNotes"));
        HX_TRY_COMPARE(HXPropertiesViewControllerTestAccess::notesHeight(pane.get()), 0, 5000);
    }

    void showSettingsFocusesTheControl_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("segment");
        QTest::newRow("ssh") << 0 << "sshUsernameComboBox" << 0;
        QTest::newRow("telnet") << 1 << "telnetUsernameComboBox" << 0;
        QTest::newRow("scan") << 2 << "scanNameTextField" << 1;
    }
    void showSettingsFocusesTheControl()
    {
        QFETCH(int, which);
        QFETCH(QString, focused);
        QFETCH(int, segment);
        Device *a = f->makeHost(office, QStringLiteral("10.0.0.1"));
        f->select(office);
        f->selectHosts({ a });
        UserDefaults::standard()->setInteger(0, QStringLiteral("selectedInspectorTab"));
        auto inspectorPane = std::unique_ptr<HXInspectorViewController>(f->attach(new HXInspectorViewController));
        inspectorPane->loadViewIfNeeded();
        inspectorPane->resize(320, 700);
        inspectorPane->show();
        QVERIFY(QTest::qWaitForWindowExposed(inspectorPane.get()));
        inspectorPane->activateWindow();
        auto *properties = qobject_cast<Pane *>(inspectorPane->childViewController(0));
        QVERIFY(properties);
        QCOMPARE(inspectorPane->inspectorTabView()->currentIndex(), 0);
        if (which == 0)
            properties->showSSHUserSettings();
        else if (which == 1)
            properties->showTelnetUserSettings();
        else
            properties->showScanSettings();
        QCOMPARE(UserDefaults::standard()->integerForKey(QStringLiteral("selectedInspectorTab")), 2);
        QCOMPARE(inspectorPane->inspectorTabView()->currentIndex(), 2);
        QCOMPARE(UserDefaults::standard()->integerForKey(QStringLiteral("SelectedInfosSettingsTab")), segment);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(focus->objectName() == focused || (focus->parentWidget() && focus->parentWidget()->objectName() == focused),
            qPrintable(focus->objectName()));
        // Collapsing leaves the pane in place.
        UserDefaults::standard()->setInteger(-1, QStringLiteral("selectedInspectorTab"));
        QCOMPARE(inspectorPane->inspectorTabView()->currentIndex(), 2);
        inspectorPane.reset();

        // Without an inspector only the default changes.
        UserDefaults::standard()->setInteger(0, QStringLiteral("selectedInspectorTab"));
        show();
        pane->showScanSettings();
        QCOMPARE(UserDefaults::standard()->integerForKey(QStringLiteral("selectedInspectorTab")), 2);
    }

    void statusHelpFollowsShapesDefault()
    {
        show();
        QList<HelpTextEntry> texts = pane->statusHelpTexts();
        QCOMPARE(texts.size(), 5);
        QCOMPARE(texts.at(1).value(QStringLiteral("headerImageName")), QStringLiteral("NSStatusAvailable"));
        UserDefaults::standard()->setBool(true, QStringLiteral("UseShapesToIndicateStatus"));
        texts = pane->statusHelpTexts();
        QCOMPARE(texts.at(4).value(QStringLiteral("headerImageName")), QStringLiteral("NSStatusNoneFlat"));
        QVERIFY(!texts.at(0).contains(QStringLiteral("header")));
    }
};

HALVEXO_TEST_MAIN_PARTS(tst_HXPropertiesViewController)
#include "tst_HXPropertiesViewController.moc"
