#include "HXNetworkToolController.h"

#include "HXNetworkToolsViewController.h"
#include "model/Localization.h"
#include "model/entities/Device.h"
#include "model/store/ManagedObjectContext.h"
#include "ui/widgets/ValueTransformers.h"

#include <QApplication>

HXNetworkToolController::HXNetworkToolController(HXNetworkToolsViewController *pane)
    : QObject(pane)
    , m_pane(pane)
{
}

QString HXNetworkToolController::status(Device *, bool running) const
{
    return running ? hxLocalized("Running…") : QString();
}

void HXNetworkToolController::copyResults(QClipboard *)
{
    QApplication::beep();
}

Device *HXNetworkToolController::deviceForObjectId(const QVariant &objectId) const
{
    ManagedObjectContext *context = m_pane->managedObjectContext();
    if (!context || !objectId.canConvert<ObjectID>())
        return nullptr;
    return qobject_cast<Device *>(context->existingObject(objectId.value<ObjectID>()));
}

void HXNetworkToolController::storeIfUnset(Device *host, const QString &key, const QVariant &shown)
{
    if (host->primitiveValue(key).isNull())
        host->setValueForKey(key, shown);
}

QString HXNetworkToolController::formattedTime(const QVariant &milliseconds)
{
    const QString text = HXHostResponseTimeTransformer::text(milliseconds);
    return text.isNull() ? QString() : text;
}
