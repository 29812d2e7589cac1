#pragma once

#include "model/store/FetchRequest.h"

#include <QList>
#include <QString>
#include <QVariant>

class Device;
class HXArrayController;
class ManagedObject;
class ObjectListModel;

// The host table's columns: identifier, the host key path each shows, the key it sorts by,
// the user default that hides it and how its cells look.
namespace hostlist {

struct Column
{
    QString identifier; // "Status", "IP", ...
    QString keyPath; // the host's key shown
    QString sortKey;
    QString hiddenKey; // user default, true hides; empty: always shown
    bool fontBound = false; // bold while the host counts as newly created
    enum Kind { Text, Image, Check, Date, ResponseTime } kind = Text;
    int width = 100;
};

const QList<Column> &columns();
int columnIndex(const QString &identifier);
// The column whose sort key is `key`; -1 when none.
int columnForSortKey(const QString &key);
SortDescriptor sortDescriptorForColumn(int column, bool ascending);

// Puts the columns and their cell values on the hosts controller's content, and has the
// controller load the hosts' newest pings in one go before it sorts by a ping-derived key.
void installColumns(HXArrayController *hosts);
bool hasColumns(const ObjectListModel *model);
QVariant cellData(ManagedObject *object, int column, int role);

// One line of the copy command: " IP: …", " | MAC:  …" and so on, the parts with a value.
QString copyText(Device *host);

} // namespace hostlist
