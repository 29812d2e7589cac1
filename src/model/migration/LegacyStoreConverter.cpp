#include "LegacyStoreConverter.h"

#include "LegacyStoreModel.h"
#include "MappingModels.h"
#include "MigrationManager.h"
#include "XmlStoreReader.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdio>
#include <memory>

namespace {

const char *const kCompanions[] = { "-wal", "-shm", "-journal" };

void removeWithCompanions(const QString &path)
{
    QFile::remove(path);
    for (const char *suffix : kCompanions)
        QFile::remove(path + QLatin1String(suffix));
}

// Writes the graph into a new store at a temporary path next to `target`, then moves it
// into place. `keepOriginalAs`, when set, receives the file at `target` (with its write-ahead
// log) before the new store takes its place.
StoreError writeGraph(const LegacyObjectGraph &graph, const QString &target, const ManagedObjectModel &model,
    const QString &keepOriginalAs = QString())
{
    const QString temporary = target + QStringLiteral(".converting");
    removeWithCompanions(temporary);
    auto coordinator = std::make_unique<PersistentStoreCoordinator>(model);
    StoreError failure = coordinator->addSqliteStore(temporary);
    if (!failure) {
        ManagedObjectContext context(coordinator.get());
        MigrationManager manager(graph, &context);
        const QList<EntityMapping> mappings = graph.layout == LegacyObjectGraph::Layout::FirstVersion
            ? MappingModels::firstVersionToCurrent()
            : MappingModels::identity(model);
        QString message;
        if (!manager.migrate(mappings, &message))
            failure = StoreError(StoreError::MigrationFailed, message);
        else if (!context.save(&failure) && !failure)
            failure = StoreError(StoreError::SaveFailed, QStringLiteral("Cannot save the converted store"));
    }
    // Closing the coordinator checkpoints and closes the file before it is moved or removed.
    coordinator.reset();
    if (failure) {
        removeWithCompanions(temporary);
        return failure;
    }
    if (!keepOriginalAs.isEmpty()) {
        // The original stays readable under its new name: its log moves along, its
        // shared-memory index is rebuilt on demand.
        removeWithCompanions(keepOriginalAs);
        const bool hasLog = QFile::exists(target + QLatin1String("-wal"));
        if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(keepOriginalAs).constData()) != 0
            || (hasLog
                && std::rename(QFile::encodeName(target + QLatin1String("-wal")).constData(),
                       QFile::encodeName(keepOriginalAs + QLatin1String("-wal")).constData())
                    != 0)) {
            removeWithCompanions(temporary);
            return StoreError(StoreError::CannotOpen, QStringLiteral("Cannot keep the original store as %1").arg(keepOriginalAs));
        }
    }
    // Companions of an earlier store at the target would be replayed into the new one.
    for (const char *suffix : kCompanions)
        QFile::remove(target + QLatin1String(suffix));
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        removeWithCompanions(temporary);
        return StoreError(StoreError::CannotOpen, QStringLiteral("Cannot move the converted store to %1").arg(target));
    }
    return {};
}

// A consistent copy of the SQLite file at path (its write-ahead log included), read through
// a read-only connection: the original is not written.
StoreError snapshotReadOnly(const QString &path, const QString &copy)
{
    removeWithCompanions(copy);
    const QString connection = QStringLiteral("hx-legacy-copy-") + QUuid::createUuid().toString(QUuid::Id128);
    StoreError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            error = StoreError(StoreError::CannotOpen, db.lastError().text());
        } else {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(copy);
            if (!q.exec())
                error = StoreError(StoreError::CannotOpen,
                    QStringLiteral("Cannot read the store of the older version: ") + q.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (error)
        removeWithCompanions(copy);
    return error;
}

bool readSqliteGraph(const QString &path, LegacyObjectGraph *graph, StoreError *error)
{
    const ManagedObjectModel &model = legacyManagedObjectModel();
    PersistentStoreCoordinator coordinator(model);
    if (StoreError e = coordinator.addSqliteStore(path)) {
        *error = e;
        return false;
    }
    ManagedObjectContext context(&coordinator);
    graph->layout = LegacyObjectGraph::Layout::FirstVersion;
    for (const QString &name : model.entityNames()) {
        const EntityDescription *entity = model.entity(name);
        const QList<ManagedObject *> objects = context.executeFetch(FetchRequest(name), error);
        if (*error)
            return false;
        for (ManagedObject *object : objects) {
            LegacyObject legacy;
            legacy.id = object->objectID().uriRepresentation();
            legacy.entity = name;
            for (const AttributeDescription &attribute : entity->attributes) {
                const QVariant value = object->primitiveValue(attribute.name);
                if (value.isValid() && !value.isNull())
                    legacy.attributes.insert(attribute.name, value);
            }
            for (const RelationshipDescription &relationship : entity->relationships) {
                QStringList ids;
                if (relationship.toMany) {
                    for (ManagedObject *target : object->toMany(relationship.name))
                        ids << target->objectID().uriRepresentation();
                } else if (ManagedObject *target = object->toOne(relationship.name)) {
                    ids << target->objectID().uriRepresentation();
                }
                if (!ids.isEmpty())
                    legacy.relationships.insert(relationship.name, ids);
            }
            graph->add(legacy);
        }
    }
    return true;
}

} // namespace

LegacyStoreConverter::Result LegacyStoreConverter::convertXmlStore(
    const QString &xmlPath, const QString &sqlitePath, const ManagedObjectModel &model)
{
    Result result;
    LegacyObjectGraph graph;
    QString message;
    if (!XmlStoreReader::read(xmlPath, model, &graph, &message)) {
        result.readFailed = true;
        result.error = StoreError(StoreError::CannotOpen, message);
        return result;
    }
    result.error = writeGraph(graph, sqlitePath, model);
    return result;
}

bool LegacyStoreConverter::isLegacySqliteStore(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    const QString connection = QStringLiteral("hx-legacy-check-") + QUuid::createUuid().toString(QUuid::Id128);
    bool legacy = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Scans'"))
                && q.next())
                legacy = q.value(0).toInt() > 0;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return legacy;
}

QString LegacyStoreConverter::keptOriginalPath(const QString &path)
{
    return path + QStringLiteral(".old-layout");
}

StoreError LegacyStoreConverter::migrateSqliteStore(const QString &path, const ManagedObjectModel &model)
{
    // The graph is read from a copy; the original is only read, then kept beside the new store.
    const QString copy = path + QStringLiteral(".reading");
    if (StoreError e = snapshotReadOnly(path, copy))
        return e;
    LegacyObjectGraph graph;
    StoreError error;
    const bool read = readSqliteGraph(copy, &graph, &error);
    removeWithCompanions(copy);
    if (!read)
        return error;
    return writeGraph(graph, path, model, keptOriginalPath(path));
}
