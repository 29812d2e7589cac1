#include "CommandSupport.h"

#include "model/ScanEngine.h"
#include "model/entities/Scan.h"
#include "net/ping/DDSimpleMassivePing.h"

#include <QAction>

QAction *commandsupport::makeAction(QObject *owner, const char *name, const QString &text, const QKeySequence &shortcut)
{
    auto *action = new QAction(text, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

bool commandsupport::startSweep(Scan *scan, const PingTargetList &targets, bool quickScan)
{
    ScanEngine *engine = ScanEngine::shared();
    DDSimpleMassivePing *sweep = engine ? engine->prepareMassivePing(scan->objectID(), targets) : nullptr;
    if (!sweep)
        return false;
    sweep->setShouldDoAQuickScan(quickScan);
    engine->addMassivePingOperation(sweep, targets);
    return true;
}
