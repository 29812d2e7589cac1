// The application delegate: the store, its context and the general scans.
#include "AppDelegate.h"
#include "StoreOpener.h"
#include "engine/HXRulesController.h"
#include "engine/HXScanController.h"
#include "model/RulesEngine.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Header.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoreReads.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "ui/inspector/HXNewCustomHostViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/preferences/HXPreferencesTabViewController.h"
#include "ui/scans/HXScanCurrentNetwork.h"
#include "ui/widgets/Alert.h"

// ---- store ------------------------------------------------------------------------------

QString AppDelegate::applicationDocumentsDirectory() const
{
    return HXLog::dataFolder();
}

const ManagedObjectModel &AppDelegate::managedObjectModel() const
{
    return halvexoManagedObjectModel();
}

PersistentStoreCoordinator *AppDelegate::persistentStoreCoordinator()
{
    if (!m_coordinatorLoaded) {
        m_coordinatorLoaded = true;
        StoreOpener opener(applicationDocumentsDirectory());
        m_coordinator = opener.open(managedObjectModel());
        if (!m_coordinator) {
            m_storeFailed = true;
            // A read error is logged as the alert tells it, with how to put a store moved aside back.
            if (opener.failureError().code == StoreError::ReadFailed)
                hxLog(QStringLiteral("ERROR: the store could not be opened: ") + opener.failureMessage()
                    + QLatin1Char(' ') + opener.failureInformativeText().simplified());
            else if (opener.failureError())
                hxLog(QStringLiteral("ERROR: the store could not be opened: ") + opener.failureError().message);
            presentStoreFailure(opener);
        }
    }
    return m_coordinator.get();
}

void AppDelegate::presentStoreFailure(StoreOpener &opener)
{
    AlertRequest alert;
    alert.style = AlertRequest::Critical;
    if (!opener.storeIsAtFault()) {
        // The store may be sound: it is left as it is, and only a quit is offered.
        alert.message = opener.keptStoreMessage();
        alert.informativeText = opener.keptStoreInformativeText();
        alert.buttons = { StoreOpener::quitButtonTitle() };
        Alert::run(alert);
        scheduleQuit();
        return;
    }
    alert.message = opener.failureMessage();
    alert.informativeText = opener.failureInformativeText();
    // Reset is offered only where it can move the store.
    const bool canReset = opener.canResetData();
    alert.buttons = { StoreOpener::quitButtonTitle() };
    if (canReset)
        alert.buttons << StoreOpener::resetButtonTitle();
    const int choice = Alert::run(alert);
    if (canReset && choice == 1) {
        // Nothing is deleted: a disk that fails to read makes a sound store look damaged.
        QString error;
        const QString setAside = opener.resetData(&error);
        if (!setAside.isEmpty() || !error.isEmpty()) {
            AlertRequest done;
            done.style = error.isEmpty() ? AlertRequest::Informational : AlertRequest::Critical;
            done.message = error.isEmpty() ? StoreOpener::resetDoneMessage() : StoreOpener::resetFailedMessage();
            done.informativeText = error.isEmpty() ? StoreOpener::resetDoneInformativeText(setAside)
                                                   : StoreOpener::resetFailedInformativeText(error);
            done.buttons = { StoreOpener::quitButtonTitle() };
            Alert::run(done);
        }
    }
    // Whatever the answer (Escape and the close box too): the application cannot run without
    // its store.
    scheduleQuit();
}

void AppDelegate::scheduleQuit()
{
    Clock::singleShot(100, this, [this] { terminate(); });
}

ManagedObjectContext *AppDelegate::managedObjectContext()
{
    if (!m_context) {
        PersistentStoreCoordinator *coordinator = persistentStoreCoordinator();
        if (!m_context) // the failure alert may have asked for the context already
            m_context = new ManagedObjectContext(coordinator, this);
        if (coordinator) {
            HXScanController::sharedInstance()->setManagedObjectContext(m_context);
            // Once the disk reads again, what it failed to give is announced, to be read anew.
            connect(StoreReads::instance(), &StoreReads::failingChanged, m_context, [this](bool failing) {
                if (!failing)
                    Device::storeReadsAgain(m_context);
            });
        }
    }
    return m_context;
}

bool AppDelegate::hasStore()
{
    return persistentStoreCoordinator() != nullptr;
}

template <typename T> T *AppDelegate::generalScan(std::optional<QPointer<T>> &slot, int type)
{
    if (!slot)
        slot = QPointer<T>(hasStore() ? uniqueGeneralScanWithType(ScanType(type), managedObjectContext()) : nullptr);
    return slot->data();
}

Scan *AppDelegate::allHostsScan()
{
    return generalScan(m_allHostsScan, int(ScanType::AllHosts));
}
Scan *AppDelegate::networksOverviewScan()
{
    return generalScan(m_networksOverviewScan, int(ScanType::NetworksOverview));
}
Scan *AppDelegate::bonjourBrowserScan()
{
    return generalScan(m_bonjourBrowserScan, int(ScanType::BonjourBrowser));
}
Scan *AppDelegate::servicesScan()
{
    return generalScan(m_servicesScan, int(ScanType::Services));
}
Scan *AppDelegate::favoritesScan()
{
    return generalScan(m_favoritesScan, int(ScanType::Favorites));
}
Scan *AppDelegate::sandboxScan()
{
    return generalScan(m_sandboxScan, int(ScanType::Sandbox));
}

void AppDelegate::sheetNewHostViewController()
{
    HXNewCustomHostViewController::present(HXViewControllerManager::sharedInstance()->mainWindow());
}

Header *AppDelegate::networkScansTypeHeader()
{
    if (!m_networkScansTypeHeader)
        m_networkScansTypeHeader = QPointer<Header>(
            hasStore() ? uniqueHeaderWith(HeaderType::Networks, managedObjectContext()) : nullptr);
    return m_networkScansTypeHeader->data();
}

Header *AppDelegate::customScansTypeHeader()
{
    if (!m_customScansTypeHeader)
        m_customScansTypeHeader = QPointer<Header>(
            hasStore() ? uniqueHeaderWith(HeaderType::CustomScans, managedObjectContext()) : nullptr);
    return m_customScansTypeHeader->data();
}

HXRulesController *AppDelegate::rulesController()
{
    if (!m_rulesController) {
        m_rulesController = HXRulesController::sharedInstance();
        // Without a store the rules have nowhere to live: the engine stays idle.
        if (hasStore())
            m_rulesController->setManagedObjectContext(managedObjectContext());
        RulesEngine::install(m_rulesController);
    }
    return m_rulesController;
}
