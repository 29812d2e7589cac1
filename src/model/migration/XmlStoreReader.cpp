#include "XmlStoreReader.h"

#include "LegacyStoreModel.h"
#include "model/store/EntityDescription.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <cmath>

namespace {

constexpr qint64 kMaxStoreBytes = qint64(1) << 30;

QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

bool convertAttribute(const QString &type, const QString &text, QVariant *value)
{
    bool ok = true;
    if (type == QLatin1String("string")) {
        *value = text;
    } else if (type == QLatin1String("int16") || type == QLatin1String("int32") || type == QLatin1String("int64")) {
        *value = text.trimmed().toLongLong(&ok);
    } else if (type == QLatin1String("bool")) {
        const qlonglong n = text.trimmed().toLongLong(&ok);
        *value = n != 0;
    } else if (type == QLatin1String("float") || type == QLatin1String("double") || type == QLatin1String("decimal")) {
        const double d = text.trimmed().toDouble(&ok);
        ok = ok && std::isfinite(d);
        *value = d;
    } else if (type == QLatin1String("date")) {
        const double seconds = text.trimmed().toDouble(&ok);
        ok = ok && std::isfinite(seconds) && std::fabs(seconds) < 1e11;
        if (ok)
            *value = referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
    } else if (type == QLatin1String("binary")) {
        *value = QByteArray::fromBase64(text.toLatin1());
    } else {
        ok = false;
    }
    return ok;
}

} // namespace

bool XmlStoreReader::read(
    const QString &path, const ManagedObjectModel &currentModel, LegacyObjectGraph *graph, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.size() > kMaxStoreBytes) {
        *error = QStringLiteral("The store file is too large");
        return false;
    }
    return parse(file.readAll(), currentModel, graph, error);
}

bool XmlStoreReader::parse(
    const QByteArray &xml, const ManagedObjectModel &currentModel, LegacyObjectGraph *graph, QString *error)
{
    struct Raw
    {
        LegacyObject object;
        QString type; // as written
    };
    QList<Raw> raws;
    QString modelVersion;
    QXmlStreamReader reader(xml);
    bool sawDatabase = false;
    Raw *current = nullptr;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            if (reader.isEndElement() && reader.name() == QLatin1String("object"))
                current = nullptr;
            continue;
        }
        const auto name = reader.name();
        if (!sawDatabase) {
            if (name != QLatin1String("database")) {
                reader.raiseError(QStringLiteral("Not an XML store"));
                break;
            }
            sawDatabase = true;
        } else if (name == QLatin1String("modelVersion")) {
            modelVersion = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (name == QLatin1String("object")) {
            Raw raw;
            raw.type = reader.attributes().value(QLatin1String("type")).toString();
            raw.object.id = reader.attributes().value(QLatin1String("id")).toString();
            if (raw.type.isEmpty() || raw.object.id.isEmpty()) {
                reader.raiseError(QStringLiteral("An object without type or id"));
                break;
            }
            raws << raw;
            current = &raws.last();
        } else if (current && name == QLatin1String("attribute")) {
            const QString attribute = reader.attributes().value(QLatin1String("name")).toString();
            const QString type = reader.attributes().value(QLatin1String("type")).toString();
            const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
            QVariant value;
            if (!convertAttribute(type, text, &value)) {
                reader.raiseError(
                    QStringLiteral("Attribute %1 of %2 cannot be read").arg(attribute, current->object.id));
                break;
            }
            current->object.attributes.insert(attribute, value);
        } else if (current && name == QLatin1String("relationship")) {
            const QString relationship = reader.attributes().value(QLatin1String("name")).toString();
            const QStringList ids = reader.attributes()
                                        .value(QLatin1String("idrefs"))
                                        .toString()
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
            current->object.relationships.insert(relationship, ids);
        }
    }
    if (reader.hasError() || !sawDatabase) {
        *error = sawDatabase ? reader.errorString() : QStringLiteral("Not an XML store");
        return false;
    }

    bool firstVersion = modelVersion == QLatin1String("1");
    if (modelVersion.isEmpty()) {
        for (const Raw &raw : raws)
            firstVersion = firstVersion || raw.type.compare(QLatin1String("SCANS"), Qt::CaseInsensitive) == 0;
    }
    const ManagedObjectModel &model = firstVersion ? legacyManagedObjectModel() : currentModel;
    graph->layout = firstVersion ? LegacyObjectGraph::Layout::FirstVersion : LegacyObjectGraph::Layout::Current;
    graph->objects.clear();
    graph->indexById.clear();
    for (Raw &raw : raws) {
        QString entity;
        for (const QString &candidate : model.entityNames()) {
            if (candidate.compare(raw.type, Qt::CaseInsensitive) == 0)
                entity = candidate;
        }
        if (entity.isEmpty()) {
            *error = QStringLiteral("Unknown entity %1").arg(raw.type);
            return false;
        }
        if (graph->object(raw.object.id)) {
            *error = QStringLiteral("Object id %1 is used twice").arg(raw.object.id);
            return false;
        }
        raw.object.entity = entity;
        graph->add(raw.object);
    }
    // A store may list a link on one side only: list it on both.
    QSet<QString> links; // "<owner id> <relationship> <target id>"
    for (const LegacyObject &object : std::as_const(graph->objects))
        for (auto it = object.relationships.cbegin(); it != object.relationships.cend(); ++it)
            for (const QString &targetId : it.value())
                links.insert(object.id + QLatin1Char(' ') + it.key() + QLatin1Char(' ') + targetId);
    QList<std::tuple<int, QString, QString>> missing; // (target index, inverse, owner id)
    for (const LegacyObject &object : std::as_const(graph->objects)) {
        const EntityDescription *description = model.entity(object.entity);
        for (auto it = object.relationships.cbegin(); it != object.relationships.cend(); ++it) {
            const RelationshipDescription *relationship = description->relationship(it.key());
            if (!relationship)
                continue;
            for (const QString &targetId : it.value()) {
                const auto target = graph->indexById.constFind(targetId);
                const QString back = targetId + QLatin1Char(' ') + relationship->inverse + QLatin1Char(' ') + object.id;
                if (target == graph->indexById.cend() || links.contains(back))
                    continue;
                links.insert(back);
                missing.append({ *target, relationship->inverse, object.id });
            }
        }
    }
    for (const auto &[target, inverse, ownerId] : std::as_const(missing))
        graph->objects[target].relationships[inverse] << ownerId;
    return true;
}
