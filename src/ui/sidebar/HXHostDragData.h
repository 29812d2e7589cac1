#pragma once

#include "model/store/ObjectID.h"

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <optional>

class QMimeData;

// The drag data of hosts dragged out of the host list: the hosts' object IDs as URI texts,
// one per line, under a MIME type of our own. IDs, not row positions, so a list that
// re-sorts or refreshes during the drag cannot change which hosts arrive.
namespace hxhostdrag {

inline constexpr QLatin1String mimeType("application/x-halvexo-host-ids");

QByteArray encode(const QList<ObjectID> &ids);
// The IDs of the data; none when a line is not an object ID of ours.
std::optional<QList<ObjectID>> decode(const QByteArray &data);
// The IDs carried by a drag; none when it carries no host IDs or they do not decode.
std::optional<QList<ObjectID>> idsFromMimeData(const QMimeData *data);
QMimeData *makeMimeData(const QList<ObjectID> &ids);

} // namespace hxhostdrag
