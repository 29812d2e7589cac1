#include "EditsUnderWay.h"

#include "model/store/ManagedObject.h"

#include <QPointer>

namespace {

struct Editor
{
    QPointer<QObject> owner;
    EditsUnderWay::Source objectsBeingEdited;
};

QList<Editor> &editors()
{
    static QList<Editor> list;
    return list;
}

} // namespace

void EditsUnderWay::add(QObject *owner, Source objectsBeingEdited)
{
    editors().append({ owner, std::move(objectsBeingEdited) });
}

QList<ManagedObject *> EditsUnderWay::objects()
{
    QList<Editor> &list = editors();
    list.removeIf([](const Editor &editor) { return !editor.owner; });
    QList<ManagedObject *> objects;
    for (const Editor &editor : std::as_const(list))
        objects += editor.objectsBeingEdited();
    return objects;
}
