// The scans sidebar: sections and order, the restore of expansion and selection on every
// appearance, the context menu by kind, the refresh and monitoring commands, deletion with
// its confirmation, and hosts dropped onto folders and the favourites.

#include "HXScanOutlineViewTestAccess.h"
#include "HXSidebarViewControllerTestAccess.h"
#include "PanelsTestAccess.h"
#include "SidebarFixture.h"
#include "model/HXImportController.h"
#include "ui/hostlist/FilterBarViewController.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/scans/HXSheetViewController.h"
#include "ui/sidebar/HXHostDragData.h"

#include <QAbstractItemModelTester>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace {

// A filter bar stand-in that counts the rebuilds of its scan buttons.
class FilterBarStandIn : public FilterBarViewController
{
    Q_OBJECT

public:
    int rebuilds = 0;
    void rebuildScanButtons() override { ++rebuilds; }
};

std::optional<ScanType> kindNamed(const QString &name)
{
    static const QHash<QString, ScanType> kinds { { QStringLiteral("NetworkScan"), ScanType::NetworkScan },
        { QStringLiteral("AllHosts"), ScanType::AllHosts },
        { QStringLiteral("MonitoringList"), ScanType::MonitoringList }, { QStringLiteral("Folder"), ScanType::Folder },
        { QStringLiteral("SmartFolder"), ScanType::SmartFolder }, { QStringLiteral("Custom"), ScanType::Custom },
        { QStringLiteral("Favorites"), ScanType::Favorites }, { QStringLiteral("Sandbox"), ScanType::Sandbox },
        { QStringLiteral("NetworksOverview"), ScanType::NetworksOverview },
        { QStringLiteral("Services"), ScanType::Services },
        { QStringLiteral("BonjourBrowser"), ScanType::BonjourBrowser } };
    if (!kinds.contains(name))
        return std::nullopt;
    return kinds.value(name);
}

} // namespace

class tst_HXSidebarViewController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SidebarFixture> s;

    // "Kind:Name" (name optional for the general kinds); "!" after the kind: bound to a
    // network that is not online, so it cannot be scanned.
    Scan *make(const QString &spec)
    {
        const QString kindText = spec.section(QLatin1Char(':'), 0, 0);
        const bool offline = kindText.endsWith(QLatin1Char('!'));
        const std::optional<ScanType> kind = kindNamed(offline ? kindText.chopped(1) : kindText);
        if (!kind)
            qFatal("unknown kind %s", qPrintable(kindText));
        const QString name = spec.section(QLatin1Char(':'), 1);
        Scan *scan = s->f.makeScan(*kind, name.isEmpty() ? QString() : name);
        if (offline)
            scan->addNetwork(s->f.makeNetwork(QStringLiteral("02:00:5e:00:00:99")));
        return scan;
    }
    Scan *scanNamed(const QString &name) const
    {
        for (Scan *scan : s->f.context->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == name && !scan->isDeleted())
                return scan;
        return nullptr;
    }
    Header *headerOf(HeaderType type) const { return uniqueHeaderWith(type, s->f.context.get()); }
    QString selectedName() const
    {
        Scan *scan = s->tree->selectedScan();
        return scan ? scan->name().value_or(QString()) : QString();
    }
    QStringList visibleManagedItems() const
    {
        HXSidebarViewController *b = s->sidebar.get();
        const QList<QPair<QString, QAction *>> items { { QStringLiteral("refresh"), b->refreshMenuItem() },
            { QStringLiteral("-refresh"), b->refreshSeperatorMenuItem() },
            { QStringLiteral("monitoring"), b->monitoringMenuItem() },
            { QStringLiteral("-monitoring"), b->monitoringSeperatorMenuItem() },
            { QStringLiteral("edit"), b->editSmartFolderMenuItem() },
            { QStringLiteral("-edit"), b->editSmartFolderSeperatorMenuItem() },
            { QStringLiteral("delete"), b->deleteMenuItem() },
            { QStringLiteral("-delete"), b->deleteSeperatorMenuItem() } };
        QStringList out;
        for (const auto &[name, action] : items)
            if (action->isVisible())
                out << (action->isEnabled() ? name : name + QStringLiteral("(off)"));
        return out;
    }
    void click(Scan *scan)
    {
        HXScanOutlineViewTestAccess::setClickedIndex(s->outline(), scan ? s->indexOf(scan) : QModelIndex());
    }

private Q_SLOTS:
    void init() { s = std::make_unique<SidebarFixture>(); }
    void cleanup()
    {
        s.reset();
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
    }

    void sectionsAndOrder_data()
    {
        QTest::addColumn<QStringList>("scans");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("general kinds in kind order") << QStringList {
            "BonjourBrowser", "Services", "Favorites", "AllHosts", "NetworksOverview", "Sandbox", "MonitoringList"
        } << QStringList { "General: All Hosts, Monitored Hosts, Favorites, Sandbox, Networks, Services, Bonjour" };
        QTest::newRow("sections by header type")
            << QStringList { "SmartFolder:Recent", "Folder:Stuff", "Custom:Beta", "NetworkScan:Home", "AllHosts" }
            << QStringList { "General: All Hosts", "Network Scans: Home", "Custom Scans: Beta", "Folders: Stuff",
                   "Smart Folders: Recent" };
        QTest::newRow("names ascending within a section") << QStringList { "Custom:Charlie", "Custom:Alpha",
            "Custom:Bravo" } << QStringList { "Custom Scans: Alpha, Bravo, Charlie" };
        QTest::newRow("scannable before not scannable") << QStringList { "NetworkScan!:Alpha", "NetworkScan:Zulu",
            "NetworkScan:Mike" } << QStringList { "Network Scans: Mike, Zulu, Alpha" };
    }
    void sectionsAndOrder()
    {
        QFETCH(QStringList, scans);
        QFETCH(QStringList, rows);
        for (const QString &spec : scans)
            make(spec);
        s->open();
        QAbstractItemModelTester tester(s->tree->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        s->outline()->expandAll();
        QCOMPARE(s->rows(), rows);
        // Header rows are 17 high and group rows; scan rows 26.
        const QModelIndex header = s->tree->model()->index(0, 0);
        QCOMPARE(s->outline()->visualRect(header).height(), HXScanTableCellView::headerRowHeight);
        QCOMPARE(s->outline()->visualRect(s->tree->model()->index(0, 0, header)).height(),
            HXScanTableCellView::scanRowHeight);
    }

    void losingTheNetworkResortsAtOnce()
    {
        make(QStringLiteral("NetworkScan!:Alpha"));
        make(QStringLiteral("NetworkScan:Zulu"));
        s->open();
        s->outline()->expandAll();
        QCOMPARE(s->rows(), QStringList { "Network Scans: Zulu, Alpha" });
        s->f.setNetwork(false);
        QCoreApplication::processEvents();
        QCOMPARE(s->rows(), QStringList { "Network Scans: Alpha, Zulu" });
    }

    void restoresExpansionAndSelection_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("rows");
        const QStringList stored { "General: All Hosts, Favorites", "Network Scans +", "Custom Scans: A, B, C",
            "Folders +" };
        QTest::newRow("stored scan") << 2 << 1 << "B" << stored;
        QTest::newRow("item beyond the visible rows") << 2 << 20 << "All Hosts" << stored;
        QTest::newRow("item beyond its section") << 2 << 7 << "All Hosts" << stored;
        QTest::newRow("scan of a collapsed section opens it")
            << 1 << 0 << "Home"
            << QStringList { "General: All Hosts, Favorites", "Network Scans: Home", "Custom Scans: A, B, C",
                   "Folders +" };
    }
    void restoresExpansionAndSelection()
    {
        QFETCH(int, group);
        QFETCH(int, item);
        QFETCH(QString, selected);
        QFETCH(QStringList, rows);
        for (const char *spec :
            { "AllHosts", "Favorites", "NetworkScan:Home", "Custom:A", "Custom:B", "Custom:C", "Folder:F" })
            make(QLatin1String(spec));
        headerOf(HeaderType::CustomScans)->setIsExpanded(true);
        headerOf(HeaderType::Folder)->setIsExpanded(false);
        UserDefaults::standard()->setInteger(group, QStringLiteral("lastScanSectionSelection"));
        UserDefaults::standard()->setInteger(item, QStringLiteral("lastScanItemSelection"));
        s->open();
        QVERIFY(s->sidebar->didExpandHeaders());
        QCOMPARE(s->rows(), rows);
        QCOMPARE(selectedName(), selected);
        QCOMPARE(HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::SidebarViewController),
            s->sidebar.get());
    }

    void expansionLivesInTheHeadersAndTheFirstSectionStaysOpen()
    {
        make(QStringLiteral("AllHosts"));
        make(QStringLiteral("Custom:A"));
        s->open();
        Header *custom = headerOf(HeaderType::CustomScans);
        QVERIFY(!custom->isExpanded().isValid()); // unset: collapsed
        QCOMPARE(s->rows(), QStringList({ "General: All Hosts", "Custom Scans +" }));
        const QModelIndex customRow = s->indexOf(custom);
        s->outline()->expand(customRow);
        QCOMPARE(custom->isExpanded(), QVariant(true));
        s->outline()->collapse(customRow);
        QCOMPARE(custom->isExpanded(), QVariant(false));
        // The General section cannot be collapsed; 0.25 s after a restore it is opened again.
        s->outline()->collapse(s->tree->model()->index(0, 0));
        QVERIFY(s->outline()->isExpanded(s->tree->model()->index(0, 0)));
        QCOMPARE(headerOf(HeaderType::General)->isExpanded(), QVariant(true));
    }

    void leavingStoresTheStateAndComingBackRestoresIt()
    {
        for (const char *spec : { "AllHosts", "Custom:A", "Custom:B", "Custom:C" })
            make(QLatin1String(spec));
        headerOf(HeaderType::CustomScans)->setIsExpanded(true);
        s->open();
        s->tree->selectScan(scanNamed(QStringLiteral("C")));
        s->sidebar->resize(230, 600);
        s->sidebar->hide();
        UserDefaults *d = UserDefaults::standard();
        QCOMPARE(d->integerForKey(QStringLiteral("lastScanSectionSelection")), 1);
        QCOMPARE(d->integerForKey(QStringLiteral("lastScanItemSelection")), 2);
        QCOMPARE(d->doubleForKey(QStringLiteral("SidebarWidth")), 230.0);
        QVERIFY(!s->sidebar->didExpandHeaders());
        QVERIFY(!s->sidebar->observersHaveBeenAdded);

        // A new sidebar (a reopened window) comes back with that selection.
        s->tree->selectScan(scanNamed(QStringLiteral("A")));
        s->open();
        QCOMPARE(selectedName(), QStringLiteral("C"));
        QCOMPARE(s->sidebar->width(), 230);

        // While an import runs, leaving stores nothing.
        HXImportController::sharedInstance()->setIsDoingAnImport(true);
        s->tree->selectScan(scanNamed(QStringLiteral("B")));
        s->sidebar->hide();
        QCOMPARE(d->integerForKey(QStringLiteral("lastScanItemSelection")), 2);
    }

    void emptyTreeRestoresOnceEveryRowArrived()
    {
        s->open();
        QCOMPARE(s->sidebar->numberOfObjectsInScansTreeController(), 0);
        QVERIFY(!s->sidebar->didExpandHeaders());
        make(QStringLiteral("AllHosts"));
        make(QStringLiteral("Custom:Lab"));
        s->f.processEvents();
        QCoreApplication::processEvents();
        QVERIFY(s->sidebar->didExpandHeaders());
        QCOMPARE(s->sidebar->numberOfPossibleObjectsInScansTreeController().value_or(-1),
            s->sidebar->numberOfObjectsInScansTreeController());
        QCOMPARE(selectedName(), QStringLiteral("All Hosts"));
    }

    void contextMenuByKind_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<QStringList>("items");
        const QStringList none;
        QTest::newRow("no clicked scan") << QString() << none;
        QTest::newRow("all hosts") << "AllHosts" << none;
        QTest::newRow("favourites") << "Favorites" << none;
        QTest::newRow("network scan") << "NetworkScan:Home"
                                      << QStringList { "refresh", "-refresh", "monitoring", "-monitoring", "delete",
                                             "-delete" };
        // As the Scan menu: monitoring can be switched whether or not the scan can be scanned.
        QTest::newRow("custom scan that cannot be scanned")
            << "Custom!:Lab"
            << QStringList { "refresh(off)", "-refresh", "monitoring", "-monitoring", "delete", "-delete" };
        QTest::newRow("folder") << "Folder:Stuff" << QStringList { "delete", "-delete" };
        QTest::newRow("smart folder") << "SmartFolder:Recent" << QStringList { "edit", "-edit", "delete", "-delete" };
    }
    void contextMenuByKind()
    {
        QFETCH(QString, scan);
        QFETCH(QStringList, items);
        Scan *clicked = scan.isEmpty() ? nullptr : make(scan);
        s->open();
        s->outline()->expandAll();
        click(clicked);
        QCOMPARE(s->sidebar->clickedScan(), clicked);
        s->sidebar->updateSidebarContextMenu();
        QCOMPARE(visibleManagedItems(), items);
        // The create commands are always there.
        int creates = 0;
        for (QAction *action : HXSidebarViewControllerTestAccess::contextMenu(s->sidebar.get())->actions())
            creates += action->text().startsWith(QLatin1String("New ")) && action->isVisible();
        QCOMPARE(creates, 3);
    }

    void refreshAndMonitoringCommands()
    {
        Scan *lab = make(QStringLiteral("Custom:Lab"));
        lab->setIPFrom(QStringLiteral("198.18.0.1"));
        lab->setIPTo(QStringLiteral("198.18.0.20"));
        s->open();
        click(lab);
        s->sidebar->updateSidebarContextMenu();
        QCOMPARE(s->sidebar->refreshMenuItem()->text(), QStringLiteral("Refresh"));
        QCOMPARE(s->sidebar->monitoringMenuItem()->text(), QStringLiteral("Start Monitoring"));

        s->sidebar->refreshClickedScan();
        QVERIFY(lab->isRefreshing());
        const auto runs = FakeScanEngine::instance()->preparedRuns();
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs.first().accepted);
        QCOMPARE(runs.first().hosts.size(), 20);
        QVERIFY(lab->currentSimpleMassivePing() && !lab->currentSimpleMassivePing()->shouldDoAQuickScan());
        s->sidebar->updateSidebarContextMenu();
        QCOMPARE(s->sidebar->refreshMenuItem()->text(), QStringLiteral("Stop Refreshing"));

        s->sidebar->refreshClickedScan(); // stops, starts nothing new
        QVERIFY(!lab->isRefreshing());
        QCOMPARE(FakeScanEngine::instance()->preparedRuns().size(), 1);

        s->sidebar->startStopMonitoring();
        QVERIFY(lab->isMonitoring());
        s->sidebar->updateSidebarContextMenu();
        QCOMPARE(s->sidebar->monitoringMenuItem()->text(), QStringLiteral("Stop Monitoring"));
        s->sidebar->startStopMonitoring();
        QVERIFY(!lab->isMonitoring());

        // Without a clicked scan the commands do nothing.
        click(nullptr);
        s->sidebar->refreshClickedScan();
        s->sidebar->startStopMonitoring();
        QVERIFY(!lab->isRefreshing() && !lab->isMonitoring());
    }

    void createAndEditCommandsReachTheirSheets()
    {
        Scan *smart = make(QStringLiteral("SmartFolder:Recent"));
        Scan *folder = make(QStringLiteral("Folder:Stuff"));
        s->open();
        QSignalSpy custom(s->sidebar.get(), &HXSidebarViewController::newCustomScanRequested);
        QSignalSpy newFolder(s->sidebar.get(), &HXSidebarViewController::newFolderRequested);
        QSignalSpy newSmart(s->sidebar.get(), &HXSidebarViewController::newSmartFolderRequested);
        QSignalSpy edit(s->sidebar.get(), &HXSidebarViewController::editSmartFolderRequested);
        s->sidebar->createNewCustomScanViewController();
        s->sidebar->createNewFolder();
        s->sidebar->sheetNewSmartFolderViewController();
        QCOMPARE(custom.count() + newFolder.count() + newSmart.count(), 3);
        click(folder);
        s->sidebar->sheetEditSmartFolder(); // not a smart folder: nothing
        QCOMPARE(edit.count(), 0);
        click(smart);
        s->sidebar->sheetEditSmartFolder();
        QCOMPARE(edit.count(), 1);
        QCOMPARE(edit.first().first().value<Scan *>(), smart);
        // The shared sheet opens on that folder.
        HXNewSmartFolderViewController *sheet = HXScanSheets::smartFolderSheet();
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->smartFolder(), smart);
        sheet->dismiss();
    }

    void deleteConfirmation_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("custom scan, delete") << "Custom:Lab" << 0 << "A deleted Scan cannot be restored." << true;
        QTest::newRow("custom scan, cancel") << "Custom:Lab" << 1 << "A deleted Scan cannot be restored." << false;
        QTest::newRow("sheet closed otherwise") << "Custom:Lab" << -1 << "A deleted Scan cannot be restored." << false;
        QTest::newRow("network scan") << "NetworkScan:Lab" << 0 << "A deleted Scan cannot be restored." << true;
        QTest::newRow("folder") << "Folder:Lab" << 0 << "A deleted Folder cannot be restored." << true;
        QTest::newRow("smart folder") << "SmartFolder:Lab" << 0 << "A deleted Smart Folder cannot be restored." << true;
    }
    void deleteConfirmation()
    {
        QFETCH(QString, scan);
        QFETCH(int, answer);
        QFETCH(QString, informative);
        QFETCH(bool, deleted);
        make(QStringLiteral("AllHosts"));
        Scan *victim = make(scan);
        victim->setIPFrom(QStringLiteral("198.18.0.1"));
        victim->setIPTo(QStringLiteral("198.18.0.40"));
        Device *host = victim->isNetworkOrCustomScan() ? s->f.makeHost(victim, QStringLiteral("198.18.0.5")) : nullptr;
        QVERIFY(s->f.context->save());
        FilterBarStandIn filterBar;
        HXViewControllerManager::sharedInstance()->setSlot(
            HXViewControllerManager::FilterBarViewController, &filterBar);
        s->open();
        // A running refresh stops before the question, whatever the answer.
        QPointer<DDSimpleMassivePing> sweep;
        if (victim->isNetworkOrCustomScan()) {
            s->cells()->startStopScanProgress(victim);
            QVERIFY(victim->isRefreshing());
            sweep = victim->currentSimpleMassivePing();
        }
        s->answers << answer;
        click(victim);
        s->sidebar->deleteClickedScan();
        QCOMPARE(s->alerts.size(), 1);
        QCOMPARE(s->alerts.first().message, QStringLiteral("Do you really want to delete 'Lab' ?"));
        QCOMPARE(s->alerts.first().informativeText, informative);
        QCOMPARE(s->alerts.first().buttons, QStringList({ "Delete", "Cancel" }));
        if (sweep)
            QVERIFY(!victim->isRefreshing() && sweep->isStopped());
        s->f.processEvents();
        QCOMPARE(scanNamed(QStringLiteral("Lab")) == nullptr, deleted);
        QCOMPARE(filterBar.rebuilds, deleted ? 1 : 0);
        if (deleted) {
            QVERIFY(!s->f.context->hasChanges()); // saved
            QVERIFY(!host || (host->isDeleted() && host->willBeDeleted()));
            s->outline()->expandAll();
            QCOMPARE(s->rows(), QStringList { "General: All Hosts" }); // the emptied section went too
        }
        HXViewControllerManager::sharedInstance()->clearSlot(HXViewControllerManager::FilterBarViewController);
    }

    void deleteRefusedOrOvertaken()
    {
        Scan *all = make(QStringLiteral("AllHosts"));
        Scan *lab = make(QStringLiteral("Custom:Lab"));
        s->open();
        s->sidebar->confirmDeleteScan(all); // general: refused without a question
        s->sidebar->confirmDeleteScan(nullptr);
        QVERIFY(s->alerts.isEmpty());
        QVERIFY(!all->isDeleted());

        // Deleted elsewhere while the question was open: nothing more happens.
        AlertTestAccess::setHandler([this, lab](const AlertRequest &) {
            s->f.context->deleteObject(lab);
            return 0;
        });
        s->sidebar->confirmDeleteScan(lab);
        QVERIFY(lab->isDeleted());
        QVERIFY(s->f.context->hasChanges()); // not saved by the sidebar
    }

    void hostsDroppedOntoFolderAndFavourites()
    {
        Scan *lab = make(QStringLiteral("Custom:Lab"));
        Scan *folder = make(QStringLiteral("Folder:Stuff"));
        Scan *favorites = make(QStringLiteral("Favorites"));
        Scan *network = make(QStringLiteral("NetworkScan:Home"));
        Scan *smart = make(QStringLiteral("SmartFolder:Recent"));
        QList<Device *> hosts;
        for (int i = 1; i <= 4; ++i)
            hosts << s->f.makeHost(lab, QStringLiteral("198.18.0.%1").arg(i));
        QVERIFY(s->f.context->save());
        s->open();
        s->outline()->expandAll();
        const QList<ObjectID> three { hosts[0]->objectID(), hosts[1]->objectID(), hosts[2]->objectID() };
        std::unique_ptr<QMimeData> data(hxhostdrag::makeMimeData(three));

        // Where a drop is possible.
        QCOMPARE(s->sidebar->validateDrop(data.get(), s->indexOf(folder)), Qt::MoveAction);
        QCOMPARE(s->sidebar->scanDraggingDesternation(), folder);
        QCOMPARE(s->sidebar->validateDrop(data.get(), s->indexOf(favorites)), Qt::MoveAction);
        for (ManagedObject *refused : QList<ManagedObject *> { network, smart, lab, folder->header() })
            QCOMPARE(s->sidebar->validateDrop(data.get(), s->indexOf(refused)), Qt::IgnoreAction);
        QCOMPARE(s->sidebar->validateDrop(data.get(), QModelIndex()), Qt::IgnoreAction);
        QMimeData text;
        text.setText(QStringLiteral("0\n1\n2"));
        QCOMPARE(s->sidebar->validateDrop(&text, s->indexOf(folder)), Qt::IgnoreAction);
        QMimeData garbled;
        garbled.setData(hxhostdrag::mimeType, "halvexo://Device/1\nnot an id\n");
        QCOMPARE(s->sidebar->validateDrop(&garbled, s->indexOf(folder)), Qt::IgnoreAction);
        QVERIFY(!s->sidebar->acceptDrop(&garbled, s->indexOf(folder)));

        // Onto the folder, through the outline's own drop; twice changes nothing.
        for (int round = 0; round < 2; ++round) {
            const QPoint at = s->outline()->visualRect(s->indexOf(folder)).center();
            const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
            QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(s->outline()->viewport(), &enter);
            QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(s->outline()->viewport(), &move);
            QVERIFY(move.isAccepted());
            QCOMPARE(HXScanOutlineViewTestAccess::dropTargetIndex(s->outline()), s->indexOf(folder));
            QDropEvent drop(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(s->outline()->viewport(), &drop);
            QVERIFY(drop.isAccepted());
            QCOMPARE(drop.dropAction(), Qt::MoveAction);
            QVERIFY(!HXScanOutlineViewTestAccess::dropTargetIndex(s->outline()).isValid());
            QCOMPARE(folder->folderHosts().size(), 3);
        }

        // Onto the favourites, with one host deleted during the drag: it is left out.
        s->f.context->deleteObject(hosts[1]);
        QVERIFY(s->sidebar->acceptDrop(data.get(), s->indexOf(favorites)));
        QCOMPARE(hosts[0]->isFavorite(), QVariant(true));
        QCOMPARE(hosts[2]->isFavorite(), QVariant(true));
        QVERIFY(!hosts[3]->isFavorite().toBool());
        QVERIFY(s->f.context->save());
        s->f.clock.advance(10);
        const std::optional<QList<Device *>> marked = favorites->hosts();
        QVERIFY(marked);
        QCOMPARE(QSet<Device *>(marked->cbegin(), marked->cend()), QSet<Device *>({ hosts[0], hosts[2] }));
    }
};

QTEST_MAIN(tst_HXSidebarViewController)
#include "tst_HXSidebarViewController.moc"
