#include "HXHostDragData.h"

#include <QMimeData>

namespace hxhostdrag {

QByteArray encode(const QList<ObjectID> &ids)
{
    QByteArray out;
    for (const ObjectID &id : ids) {
        out += id.uriRepresentation().toUtf8();
        out += '\n';
    }
    return out;
}

std::optional<QList<ObjectID>> decode(const QByteArray &data)
{
    QList<ObjectID> ids;
    for (const QByteArray &line : data.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.isEmpty())
            continue;
        const ObjectID id = ObjectID::fromUri(QString::fromUtf8(text));
        if (id.isNull())
            return std::nullopt;
        ids << id;
    }
    return ids;
}

std::optional<QList<ObjectID>> idsFromMimeData(const QMimeData *data)
{
    if (!data || !data->hasFormat(mimeType))
        return std::nullopt;
    return decode(data->data(mimeType));
}

QMimeData *makeMimeData(const QList<ObjectID> &ids)
{
    auto *data = new QMimeData;
    data->setData(mimeType, encode(ids));
    return data;
}

} // namespace hxhostdrag
