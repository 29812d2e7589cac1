#include "HXScanCurrentNetwork.h"

#include "HXNewCustomScanViewController.h"
#include "HXScanRefresh.h"
#include "ui/widgets/Alert.h"
#include "model/Localization.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "platform/kvc/KeyValueCoding.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/models/HXTreeController.h"

#include <QLocale>
#include <QPointer>

#include <memory>
#include <utility>

namespace {

void logNoNetwork(DDNetworkInterfaceInfo *info)
{
    DDNetworkInterface *active = info ? info->activeInterface() : nullptr;
    hxLog(QStringLiteral("WARNING: #H&h7j( - %1  | active interface: %2")
              .arg(info ? info->description() : QStringLiteral("n/a"),
                  active ? active->name() : QStringLiteral("n/a")));
}

// 0 scan, 1 custom scan, 2 cancel.
int bigScanAlert(UserDefaults *defaults, int count)
{
    AlertRequest alert;
    alert.style = AlertRequest::Informational;
    alert.message = hxFormat(hxLocalized("You are trying to create a Scan with %d Hosts."), { QString::number(count) });
    alert.informativeText = hxLocalized("It may take up to %.0f minutes to complete the Scan. You could also create a "
                                        "Scan with a custom range.")
                                .replace(QStringLiteral("%.0f"),
                                    QLocale().toString(double(float(count) * 0.035f / 60.0f), 'f', 0));
    alert.buttons = { hxLocalized("Scan"), hxLocalized("Custom Scan"), hxLocalized("Cancel") };
    alert.suppressionButtonTitle = hxLocalized("Do not show this warning again.");
    bool suppress = false;
    alert.suppressionChecked = &suppress;
    const int answer = Alert::run(alert);
    if (suppress)
        defaults->setBool(true, QStringLiteral("SuppressBigScanAlert"));
    return answer < 0 ? 2 : answer;
}

// How long the command waits for a gateway not confirmed on this link (no MAC, or one kept
// across a lost carrier or remembered): the kernel holds no entry then, and a gateway that
// answers does so within a round trip of its broadcast ask. One still unconfirmed names no
// network.
constexpr qint64 kUnresolvedGatewayWaitMs = 1000;

QString gatewayDidNotAnswer(DDNetworkInterface *active)
{
    return hxFormat(hxLocalized("The gateway %@ did not answer: its hardware address is unknown."),
        { active->gatewayIPv4Address() });
}

// What keeps the active interface from naming its network, for the user; empty when nothing.
// *gatewayMacOnly tells whether the gateway's MAC is all that is missing.
QString missingIdentity(DDNetworkInterface *active, bool *gatewayMacOnly)
{
    *gatewayMacOnly = false;
    if (!active)
        return hxLocalized("No active interface has been found.");
    if (active->hostIPv4Address().isEmpty() || active->subnetMask().isEmpty() || active->networkIPv4Address().isEmpty())
        return hxFormat(hxLocalized("The interface %@ has no IPv4 address."), { active->name() });
    if (active->broadcastIPv4Addresses().isEmpty())
        return hxFormat(hxLocalized("The subnet of the interface %@ has no broadcast address."), { active->name() });
    if (active->gatewayIPv4Address().isEmpty())
        return hxFormat(hxLocalized("The interface %@ has no gateway (no default route)."), { active->name() });
    *gatewayMacOnly = true;
    if (active->gatewayMACAddress().isEmpty())
        return gatewayDidNotAnswer(active);
    return {};
}

void reportMissing(DDNetworkInterfaceInfo *info, const QString &missing)
{
    logNoNetwork(info);
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = hxLocalized("Unable to scan the current network.");
    alert.informativeText = missing;
    Alert::run(alert);
}

Scan *runOnce(
    const HXScanCurrentNetwork::Environment &env, bool gatewayResolved, const std::function<void(Scan *)> &finished);

} // namespace

Scan *HXScanCurrentNetwork::run(const Environment &env, std::function<void(Scan *)> finished)
{
    return runOnce(env, false, finished);
}

void HXScanCurrentNetwork::alertInvalidScanRange(UserDefaults *defaults)
{
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = hxLocalized("Unable to refresh Scan.");
    alert.informativeText = hxLocalized("Something is wrong with the start and end IP address of this scan. Please "
                                        "set a scan range in the Scan Settings.");
    alert.buttons = { QStringLiteral("OK"), hxLocalized("Show Settings") };
    if (Alert::run(alert) == 1) {
        defaults->setInteger(1, QStringLiteral("SelectedInfosSettingsTab"));
        defaults->setInteger(2, QStringLiteral("selectedInspectorTab"));
    }
}

namespace {

Scan *runOnce(
    const HXScanCurrentNetwork::Environment &env, bool gatewayResolved, const std::function<void(Scan *)> &finished)
{
    using HXScanCurrentNetwork::Environment;
    ManagedObjectContext *context = env.context;
    DDNetworkInterfaceInfo *info = env.interfaceInfo;
    if (!context || !env.defaults)
        return nullptr;

    // 1. Wi-Fi name.
    DDNetworkInterface *active = info ? info->activeInterface() : nullptr;
    QString wifiName;
    // The interface list reads the SSID from the Wi-Fi client with the rest of its state.
    if (active && active->type() == QLatin1String("Wi-Fi"))
        wifiName = active->gatewaySSID();

    // 2. Network identity. A gateway without a neighbour entry (cold or expired) is resolved
    // first; whatever is still missing then is told to the user. A MAC kept from before, one
    // whose entry the kernel no longer holds as confirmed, and one while another network is
    // known at the gateway's address are verified the same way (the last proven by an answer
    // through it): the network (and its scan) is named by the gateway that answers now. Until
    // then no scan is chosen and no network changed; scans it may bring online say
    // "Checking…".
    bool gatewayMacOnly = false;
    QString missing = missingIdentity(active, &gatewayMacOnly);
    const bool anotherKnown = missing.isEmpty() && info && info->anotherNetworkKnownAtActiveGateway();
    const bool unverified = missing.isEmpty() && info && (info->activeGatewayMayHaveChanged() || anotherKnown);
    if (gatewayResolved && missing.isEmpty() && info && info->activeGatewayNeedsCheck())
        missing = gatewayDidNotAnswer(active);
    if (!missing.isEmpty() || (unverified && !gatewayResolved)) {
        if (!gatewayResolved && (gatewayMacOnly || unverified)) {
            QPointer<ManagedObjectContext> context(env.context);
            QPointer<UserDefaults> defaults(env.defaults);
            QPointer<DDNetworkInterfaceInfo> guardedInfo(info);
            QPointer<HXTreeController> tree(env.scansTreeController);
            struct Wait
            {
                bool pending = true;
                quint64 shot = 0;
            };
            auto wait = std::make_shared<Wait>();
            auto goOn = [context, defaults, guardedInfo, tree, finished, wait] {
                if (!std::exchange(wait->pending, false))
                    return; // gone on already
                if (wait->shot)
                    Clock::cancel(wait->shot);
                if (!context || !defaults)
                    return;
                Scan *scan = runOnce(Environment { context, defaults, guardedInfo, tree }, true, finished);
                if (finished)
                    finished(scan);
            };
            if (info->activeGatewayNeedsCheck())
                wait->shot = Clock::singleShot(kUnresolvedGatewayWaitMs, env.context, goOn);
            info->resolveActiveGateway(goOn,
                anotherKnown || (info->activeGatewayMayHaveChanged() && !info->activeGatewayNeedsCheck())
                    ? DDNetworkInterfaceInfo::GatewayCheck::Prove
                    : DDNetworkInterfaceInfo::GatewayCheck::IfUnconfirmed);
            return nullptr;
        }
        reportMissing(info, missing);
        return nullptr;
    }
    const QString networkAddress = active->networkIPv4Address();
    const QString broadcastAddress = active->broadcastIPv4Addresses();

    // 3. Network.
    Network *network = Network::findOrCreateNetwork(active->gatewayMACAddress(), active->gatewayIPv4Address(),
        networkAddress, broadcastAddress, active->subnetMask(),
        wifiName.isEmpty() ? std::nullopt : std::optional<QString>(wifiName), context);
    if (!network) {
        logNoNetwork(info);
        return nullptr;
    }

    // 4. The network's scan.
    Scan *scan = nullptr;
    StoreError error;
    FetchRequest request(Scan::entityName());
    request.filter = predicateFilter(Predicate::parse(QStringLiteral("((ANY SELF.networks == %@) AND (SELF.type = %@))"),
        { kvc::objectValue(network), int(ScanType::NetworkScan) }));
    const QList<Scan *> found = context->fetch<Scan>(request, &error);
    if (error)
        hxLog(QStringLiteral("WARNING: #hvUD31q"));
    else if (!found.isEmpty())
        scan = found.first();

    // 5. Create when missing.
    const bool created = !scan;
    if (created) {
        scan = context->insert<Scan>();
        scan->setType(ScanType::NetworkScan);
        scan->addNetwork(network);
    }
    const std::optional<QString> oldName = scan->name();
    const QVariant oldFrom = scan->IPFrom();
    const QVariant oldTo = scan->IPTo();

    // 6. Name.
    if (!wifiName.isEmpty()) {
        scan->setName(wifiName);
    } else if (Network *first = scan->networks().value(0)) {
        scan->setName(first->name());
    } else {
        scan->setName(scan->uniqueScanName(hxLocalized("Untitled")));
    }

    // 7. Range.
    scan->setIPFrom(networkAddress);
    scan->setIPTo(broadcastAddress);

    // 8. Big-scan warning.
    if (!env.defaults->boolForKey(QStringLiteral("SuppressBigScanAlert"))) {
        const std::optional<int> count = scan->numberOfPossibleHosts();
        if (count && float(*count) > 5000.0f) {
            switch (bigScanAlert(env.defaults, *count)) {
            case 0:
                break;
            case 1:
                HXScanSheets::customScanSheet()->presentAsSheet(HXScanSheets::sheetParent());
                return nullptr;
            default:
                // Only a scan this run made goes; one that existed keeps its hosts and gets
                // its name and range back.
                if (created) {
                    context->deleteObject(scan);
                } else {
                    if (oldName)
                        scan->setName(*oldName);
                    scan->setIPFrom(oldFrom);
                    scan->setIPTo(oldTo);
                }
                return nullptr;
            }
        }
    }

    // 9. Save.
    StoreError saveError;
    if (!context->save(&saveError))
        hxLog(QStringLiteral("ERROR: #GZhbr4rlfsf§G - ") + saveError.message);

    // 10. Select without the automatic refresh of the host list.
    scan->setAutoRefreshIsBeingPaused(true);
    if (HXTreeController *tree = env.scansTreeController) {
        tree->model()->refresh();
        const std::optional<QList<int>> path = tree->indexPathOfObject(scan);
        if (!path || !tree->setSelectionIndexPath(*path))
            hxLog(QStringLiteral("WARNING: #3ruhJD"));
    } else {
        hxLog(QStringLiteral("WARNING: #3ruhJD"));
    }
    scan->setAutoRefreshIsBeingPaused(false);

    // 11. Start.
    if (!scan->IPFrom().isNull() && !scan->IPTo().isNull()) {
        HXScanRefresh::refresh(scan, 0.2);
        return scan;
    }
    HXScanCurrentNetwork::alertInvalidScanRange(env.defaults);
    return scan;
}

} // namespace
