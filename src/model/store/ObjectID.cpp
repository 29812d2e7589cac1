#include "ObjectID.h"

#include <QUrl>

QString ObjectID::uriRepresentation() const
{
    return QStringLiteral("halvexo://%1/%2").arg(entity).arg(row);
}

ObjectID ObjectID::fromUri(const QString &uri)
{
    const QUrl url(uri);
    if (url.scheme() != QLatin1String("halvexo") || url.host(QUrl::FullyDecoded).isEmpty())
        return {};
    // QUrl lower-cases hosts; take the entity name from the text as written.
    const QString rest = uri.mid(QStringLiteral("halvexo://").size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return {};
    bool ok = false;
    const qint64 row = rest.mid(slash + 1).toLongLong(&ok);
    if (!ok || row <= 0)
        return {};
    return ObjectID { rest.left(slash), row };
}
