#pragma once

#include <QList>
#include <QObject>

#include <functional>

class ManagedObject;

// Edits the user has begun and not yet written: a field being typed in holds the objects it
// is for, so nothing takes them away before what was typed reaches them. Each editor (a pane
// of the window) registers a function naming the objects it edits now, none when it edits
// nothing; it is dropped with its owner. Main thread only.
class EditsUnderWay
{
public:
    using Source = std::function<QList<ManagedObject *>()>;

    static void add(QObject *owner, Source objectsBeingEdited);
    // Every object an editor edits now.
    static QList<ManagedObject *> objects();
};
