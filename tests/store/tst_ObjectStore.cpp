#include "ProcessSignal.h"
#include "SignalRecorder.h"
#include "TestModel.h"
#include "Waits.h"
#include "model/entities/KeyPathFilter.h"
#include "model/store/BackgroundStoreWork.h"
#include "model/store/NativeStatement.h"
#include "model/store/PersistentStoreCoordinatorPrivate.h"
#include "model/store/StoredRow.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <numeric>
#include <sqlite3.h>

namespace {

// A filter with an SQL pre-filter that selects more than it matches.
class NamePrefixFilter : public ObjectFilter
{
public:
    NamePrefixFilter(QString prefix, bool offerSql)
        : m_prefix(std::move(prefix))
        , m_offerSql(offerSql)
    {
    }
    bool matches(const ManagedObject *o) const override
    {
        return o->valueForKey(QStringLiteral("name")).toString().startsWith(m_prefix);
    }
    std::optional<SqlFilter> toSql(const EntityDescription &) const override
    {
        if (!m_offerSql)
            return std::nullopt;
        // Case-insensitive LIKE: wider than matches(), never narrower.
        return SqlFilter { QStringLiteral("\"name\" LIKE ? || '%'"), { m_prefix } };
    }

private:
    QString m_prefix;
    bool m_offerSql;
};

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList names(const QList<ManagedObject *> &objects, const QString &key = QStringLiteral("name"))
{
    QStringList out;
    for (ManagedObject *o : objects)
        out << o->valueForKey(key).toString();
    return out;
}

// A separate sqlite3 connection to the file; it waits out a lock another connection holds
// for a moment (a store's own connection opening or closing beside it).
bool openRaw(const QString &path, sqlite3 **db)
{
    if (sqlite3_open(path.toUtf8().constData(), db) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(*db, 30000);
    return true;
}

// Runs SQL on the file through a separate sqlite3 connection.
bool rawExec(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    bool ok = openRaw(path, &db)
        && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

qint64 rawCount(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    qint64 n = -1;
    if (openRaw(path, &db)
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

QList<qint64> rawIds(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    QList<qint64> ids;
    if (openRaw(path, &db)
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            ids << sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ids;
}

} // namespace

class tst_ObjectStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modelValidation();
    void objectIdUri();
    void saveAndReload();
    void inverses();
    void manyToMany();
    void deleteRules();
    void denyRule();
    void rollbackAndCommittedValues();
    void announcementsAndDependentKeys();
    void observerRemovalAndDeletionDuringDelivery();
    void objectsDidChangeCoalesced();
    void workerContextSaveAndMerge();
    void mergeMovesAndManyToMany();
    void batchDeleteEvictsObjects();
    void readStoppedBetweenItsStatements();
    void batchDeleteStopped_data();
    void batchDeleteStopped();
    void batchDeleteClearsToOnesOfRowsNeverLoaded();
    void batchDeleteOfManyRows_data();
    void batchDeleteOfManyRows();
    void prefetchedToManyMatchesLoadingOneByOne();
    void prefetchedToOneMakesTheMissingDestinations();
    void storedRowsOfManyOwners();
    void fetchByUnsavedDestinationFindsPendingObjects();
    void fetchSeesOtherContextsWrites();
    void lazyToManyNotLoadedAtFetch();
    void rowsInsertedOnSave();
    void storeErrors_data();
    void storeErrors();
    void lockedStore();
    void failedSaveLeavesContextAndFileConsistent();
    void backgroundSaveWhileTheContextGoesOn();
    void backgroundSaveWaitedForOrFailed();
    void backgroundSaveKilledLeavesOldOrNewState();
    void backgroundSaveThenFetchesByKey();
    void backgroundSaveCommitsWhileTheContextReads();
    void backgroundSaveTakesObjectsChangedMeanwhile();
    void backgroundSaveCutShortWhileTakingValues_data();
    void backgroundSaveCutShortWhileTakingValues();
    void backgroundSaveLetsTheEventLoopTurn();
    void fetchFiltersSortsAndLimits();
    void schemaVersionsAndMigration();
    void refreshAndNoStore();
};

void tst_ObjectStore::modelValidation()
{
    QCOMPARE(testModel().validate(), QString());
    ManagedObjectModel broken;
    broken.addEntity(plainEntity(
        QStringLiteral("A"), {}, { { QStringLiteral("bs"), QStringLiteral("B"), QStringLiteral("a"), true } }));
    broken.addEntity(plainEntity(QStringLiteral("B"), {}, {}));
    QVERIFY(broken.validate().contains(QLatin1String("missing inverse")));

    const EntityDescription owner = Owner::entityDescription();
    QCOMPARE(owner.keysAffectedBy(QStringLiteral("name")),
        (QStringList { QStringLiteral("displayName"), QStringLiteral("summary") }));
    QCOMPARE(owner.keysAffectedBy(QStringLiteral("count")), QStringList { QStringLiteral("summary") });
    QVERIFY(owner.keysAffectedBy(QStringLiteral("ip")).isEmpty());
}

void tst_ObjectStore::objectIdUri()
{
    const ObjectID id { QStringLiteral("Owner"), 42 };
    QCOMPARE(id.uriRepresentation(), QStringLiteral("halvexo://Owner/42"));
    QCOMPARE(ObjectID::fromUri(id.uriRepresentation()), id);
    QVERIFY(ObjectID::fromUri(QStringLiteral("halvexo://Owner/x")).isNull());
    QVERIFY(ObjectID::fromUri(QStringLiteral("http://Owner/1")).isNull());
}

void tst_ObjectStore::saveAndReload()
{
    StoreFixture f;
    QVERIFY(f.coordinator->hasStore());
    auto *owner = f.context->insert<Owner>();
    QVERIFY(owner);
    QCOMPARE(owner->hooks, QStringList { QStringLiteral("insert") });
    QVERIFY(owner->isInserted());
    QVERIFY(!owner->objectID().isNull());
    // Defaults.
    QCOMPARE(owner->valueForKey(QStringLiteral("count")), QVariant(qlonglong(7)));
    QCOMPARE(owner->valueForKey(QStringLiteral("active")), QVariant(true));
    QVERIFY(owner->valueForKey(QStringLiteral("score")).isNull());

    const QDateTime born = QDateTime::fromMSecsSinceEpoch(1700000000123);
    owner->setName(QStringLiteral("alpha"));
    QVERIFY(owner->setValueForKey(QStringLiteral("ip"), QStringLiteral("10.0.0.1")));
    owner->setStoredValue(QStringLiteral("count"), 3);
    owner->setStoredValue(QStringLiteral("score"), 2.5);
    owner->setStoredValue(QStringLiteral("active"), false);
    owner->setStoredValue(QStringLiteral("born"), born);
    owner->setStoredValue(QStringLiteral("blob"), QByteArray("\x00\x01\x02", 3));
    auto *item = f.context->insert<Item>();
    item->setStoredValue(QStringLiteral("title"), QStringLiteral("cup"));
    item->setToOne(QStringLiteral("owner"), owner);
    const ObjectID ownerId = owner->objectID(), itemId = item->objectID();

    QSignalSpy saved(f.context.get(), &ManagedObjectContext::didSaveChanges);
    StoreError error;
    QVERIFY(f.context->save(&error));
    QVERIFY(!error);
    QCOMPARE(saved.count(), 1);
    const auto changes = saved.at(0).at(0).value<ChangeSet>();
    QCOMPARE(changes.inserted, (QSet<ObjectID> { ownerId, itemId }));
    QVERIFY(!owner->isInserted() && !owner->hasChanges());
    QVERIFY(owner->hooks.contains(QStringLiteral("save")));
    QCOMPARE(owner->objectID(), ownerId); // permanent from insertion
    QCOMPARE(owner->committedValue(QStringLiteral("name")), QVariant(QStringLiteral("alpha")));
    QVERIFY(!f.context->hasChanges());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT \"born\" FROM \"Owner\"")), 1700000000123);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT \"active\" FROM \"Owner\"")), 0);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT owner_id FROM \"Item\"")), ownerId.row);

    // A later start: fresh coordinator and context.
    auto [coordinator, context] = f.reopen();
    QVERIFY(coordinator->hasStore());
    const QList<Owner *> owners = context->fetch<Owner>(FetchRequest());
    QCOMPARE(owners.size(), 1);
    Owner *o = owners.first();
    QCOMPARE(o->objectID(), ownerId);
    QCOMPARE(o->hooks, QStringList { QStringLiteral("fetch") });
    QCOMPARE(o->name(), QStringLiteral("alpha"));
    QCOMPARE(o->valueForKey(QStringLiteral("count")), QVariant(qlonglong(3)));
    QCOMPARE(o->valueForKey(QStringLiteral("score")), QVariant(2.5));
    QCOMPARE(o->valueForKey(QStringLiteral("active")), QVariant(false));
    QCOMPARE(o->valueForKey(QStringLiteral("born")).toDateTime(), born);
    QCOMPARE(o->valueForKey(QStringLiteral("blob")).toByteArray(), QByteArray("\x00\x01\x02", 3));
    QCOMPARE(o->toManyCount(QStringLiteral("items")), 1);
    ManagedObject *i = o->toMany(QStringLiteral("items")).value(0);
    QVERIFY(i);
    QCOMPARE(i->objectID(), itemId);
    QCOMPARE(i->toOne(QStringLiteral("owner")), o);
    // Identity map: one object per row.
    QCOMPARE(context->existingObject(itemId), i);
    QCOMPARE(context->registeredObject(ownerId), o);
    QCOMPARE(context->fetch<Owner>(FetchRequest()).value(0), o);
    QCOMPARE(context->countForFetch(FetchRequest(QStringLiteral("Item"))), 1);
    QVERIFY(!context->existingObject(ObjectID { QStringLiteral("Item"), 999 }));
    // New row ids continue after the stored ones.
    auto *next = context->insert<Item>();
    QVERIFY(next->objectID().row > itemId.row);
}

void tst_ObjectStore::inverses()
{
    StoreFixture f;
    auto *a = f.context->insert<Owner>();
    auto *b = f.context->insert<Owner>();
    auto *item = f.context->insert<Item>();
    EventLog log;
    for (ManagedObject *o : QList<ManagedObject *> { a, b, item })
        connect(o, &ManagedObject::valueChanged, this, [&log, o](const QString &key) {
            log.add(o->valueForKey(QStringLiteral("name")).toString() + QLatin1Char('.') + key);
        });
    a->setName(QStringLiteral("a"));
    b->setName(QStringLiteral("b"));
    log.clear();

    // To-many side adds: the to-one side follows.
    a->addToMany(QStringLiteral("items"), item);
    QCOMPARE(item->toOne(QStringLiteral("owner")), a);
    QVERIFY(a->toManyContains(QStringLiteral("items"), item));
    QCOMPARE(log.events(), (QStringList { QStringLiteral(".owner"), QStringLiteral("a.items") }));
    log.clear();
    // Moving through the to-one side takes it out of the old list.
    QCOMPARE(a->toMany(QStringLiteral("items")).size(), 1); // loaded list is kept in step
    item->setToOne(QStringLiteral("owner"), b);
    QVERIFY(a->toMany(QStringLiteral("items")).isEmpty());
    QCOMPARE(b->toMany(QStringLiteral("items")), QList<ManagedObject *> { item });
    QCOMPARE(
        log.events(), (QStringList { QStringLiteral(".owner"), QStringLiteral("a.items"), QStringLiteral("b.items") }));
    // Setting the same destination again announces nothing.
    log.clear();
    item->setToOne(QStringLiteral("owner"), b);
    QVERIFY(!item->setStoredValue(QStringLiteral("owner"), kvc::objectValue(b)));
    QVERIFY(log.events().isEmpty());
    b->removeFromMany(QStringLiteral("items"), item);
    QVERIFY(!item->toOne(QStringLiteral("owner")));
    QCOMPARE(b->toManyCount(QStringLiteral("items")), 0);

    // One-to-one: taking a profile away from its owner clears the old link.
    auto *p = f.context->insertNewObject(QStringLiteral("Profile"));
    a->setToOne(QStringLiteral("profile"), p);
    QCOMPARE(p->toOne(QStringLiteral("owner")), a);
    b->setToOne(QStringLiteral("profile"), p);
    QCOMPARE(p->toOne(QStringLiteral("owner")), b);
    QVERIFY(!a->toOne(QStringLiteral("profile")));
    item->setToOne(QStringLiteral("owner"), a);
    QVERIFY(f.context->save());

    // Saved and reloaded, the links hold from both sides.
    auto [c2, ctx2] = f.reopen();
    auto *a2 = static_cast<Owner *>(ctx2->existingObject(a->objectID()));
    auto *b2 = static_cast<Owner *>(ctx2->existingObject(b->objectID()));
    QCOMPARE(b2->toOne(QStringLiteral("profile"))->objectID(), p->objectID());
    QVERIFY(!a2->toOne(QStringLiteral("profile")));
    QCOMPARE(ctx2->existingObject(p->objectID())->toOne(QStringLiteral("owner")), b2);
    QCOMPARE(a2->toManyCount(QStringLiteral("items")), 1);
    QCOMPARE(a2->toMany(QStringLiteral("items")).value(0)->objectID(), item->objectID());

    // Unsaved moves of saved objects are seen by count and lists before saving.
    ManagedObject *item2 = a2->toMany(QStringLiteral("items")).value(0);
    auto *b3 = static_cast<Owner *>(ctx2->existingObject(b->objectID()));
    item2->setToOne(QStringLiteral("owner"), b3);
    QCOMPARE(a2->toManyCount(QStringLiteral("items")), 0);
    QCOMPARE(b3->toManyCount(QStringLiteral("items")), 1);
    QVERIFY(a2->isUpdated() && b3->isUpdated() && item2->isUpdated());
}

void tst_ObjectStore::manyToMany()
{
    StoreFixture f;
    auto *i1 = f.context->insert<Item>();
    auto *i2 = f.context->insert<Item>();
    ManagedObject *red = f.context->insertNewObject(QStringLiteral("Tag"));
    ManagedObject *blue = f.context->insertNewObject(QStringLiteral("Tag"));
    red->setStoredValue(QStringLiteral("label"), QStringLiteral("red"));
    blue->setStoredValue(QStringLiteral("label"), QStringLiteral("blue"));
    QSignalSpy redChanged(red, &ManagedObject::valueChanged);
    i1->addToMany(QStringLiteral("tags"), red);
    i1->addToMany(QStringLiteral("tags"), blue);
    i2->addToMany(QStringLiteral("tags"), red);
    QCOMPARE(redChanged.count(), 2);
    QCOMPARE(redChanged.at(0).at(0).toString(), QStringLiteral("items"));
    QCOMPARE(red->toMany(QStringLiteral("items")), (QList<ManagedObject *> { i1, i2 }));
    QCOMPARE(i1->toManyCount(QStringLiteral("tags")), 2);
    QVERIFY(f.context->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Z_Item_tags\"")), 3);

    auto [c2, ctx2] = f.reopen();
    ManagedObject *red2 = ctx2->existingObject(red->objectID());
    QCOMPARE(red2->toManyCount(QStringLiteral("items")), 2);
    ManagedObject *i1b = ctx2->existingObject(i1->objectID());
    QCOMPARE(names(i1b->toMany(QStringLiteral("tags")), QStringLiteral("label")),
        (QStringList { QStringLiteral("red"), QStringLiteral("blue") }));
    // Removal from one side shows on the other, loaded or not, and persists.
    red2->removeFromMany(QStringLiteral("items"), i1b);
    QCOMPARE(i1b->toManyCount(QStringLiteral("tags")), 1);
    QVERIFY(!i1b->toManyContains(QStringLiteral("tags"), red2));
    QVERIFY(ctx2->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Z_Item_tags\"")), 2);
    // Adding and removing again before saving leaves nothing to write.
    red2->addToMany(QStringLiteral("items"), i1b);
    red2->removeFromMany(QStringLiteral("items"), i1b);
    QVERIFY(ctx2->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Z_Item_tags\"")), 2);
    // Rolled back, a pending addition leaves both sides as they were.
    ManagedObject *blue2 = ctx2->existingObject(blue->objectID());
    QCOMPARE(blue2->toManyCount(QStringLiteral("items")), 1);
    blue2->addToMany(QStringLiteral("items"), ctx2->existingObject(i2->objectID()));
    QCOMPARE(blue2->toMany(QStringLiteral("items")).size(), 2);
    ctx2->rollback();
    QCOMPARE(blue2->toMany(QStringLiteral("items")).size(), 1);
    QVERIFY(!ctx2->existingObject(i2->objectID())->toManyContains(QStringLiteral("tags"), blue2));
    QVERIFY(!ctx2->hasChanges());
    // Deleting a tag removes its join rows.
    ctx2->deleteObject(red2);
    QVERIFY(ctx2->existingObject(i2->objectID())->toMany(QStringLiteral("tags")).isEmpty());
    QVERIFY(ctx2->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Z_Item_tags\"")), 1);
}

void tst_ObjectStore::deleteRules()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    owner->setName(QStringLiteral("o"));
    QList<ManagedObject *> items, notes;
    for (int i = 0; i < 3; ++i) {
        auto *item = f.context->insert<Item>();
        item->setToOne(QStringLiteral("owner"), owner);
        items << item;
        ManagedObject *n = f.context->insertNewObject(QStringLiteral("Note"));
        n->setToOne(QStringLiteral("owner"), owner);
        notes << n;
    }
    ManagedObject *profile = f.context->insertNewObject(QStringLiteral("Profile"));
    profile->setToOne(QStringLiteral("owner"), owner);
    auto *other = f.context->insert<Owner>();
    QVERIFY(f.context->save());

    // Nullify: deleting an item takes it out of its owner's items.
    QSignalSpy ownerChanged(owner, &ManagedObject::valueChanged);
    QPointer<ManagedObject> gone = items.takeLast();
    f.context->deleteObject(gone);
    QVERIFY(gone->isDeleted());
    QCOMPARE(owner->toManyCount(QStringLiteral("items")), 2);
    QCOMPARE(ownerChanged.count(), 1);
    QCOMPARE(f.context->deletedObjects(), QSet<ManagedObject *> { gone.data() });
    QVERIFY(f.context->save());
    QVERIFY(gone); // freed later, never synchronously
    QVERIFY(!gone->managedObjectContext());
    HX_TRY_VERIFY(!gone, 5000);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Item\"")), 2);

    // Cascade from a fresh context: items are loaded, notes (lazy) are not and go in the store.
    auto [c2, ctx2] = f.reopen();
    auto *owner2 = static_cast<Owner *>(ctx2->existingObject(owner->objectID()));
    ManagedObject *profile2 = ctx2->existingObject(profile->objectID());
    ManagedObject *note2 = ctx2->existingObject(notes.first()->objectID()); // one note registered
    ctx2->deleteObject(owner2);
    QCOMPARE(owner2->hooks.last(), QStringLiteral("delete"));
    QCOMPARE(ctx2->deletedObjects().size(), 4); // owner, 2 items, the registered note
    QVERIFY(note2->isDeleted());
    QVERIFY(!profile2->toOne(QStringLiteral("owner"))); // nullified at once
    QSignalSpy saved(ctx2.get(), &ManagedObjectContext::didSaveChanges);
    QVERIFY(ctx2->save());
    const auto changes = saved.at(0).at(0).value<ChangeSet>();
    QCOMPARE(changes.deleted.size(), 1 + 2 + 3);
    QVERIFY(changes.updated.contains(profile->objectID()));
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Note\"")), 0);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Item\"")), 0);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Profile\" WHERE owner_id IS NULL")), 1);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), 1);
    QCOMPARE(owner2->hooks.last(), QStringLiteral("fault"));
    QVERIFY(!ctx2->existingObject(owner->objectID()));
    QVERIFY(ctx2->existingObject(other->objectID()));

    // An object inserted and deleted before saving leaves no trace.
    auto *temp = ctx2->insert<Item>();
    ctx2->deleteObject(temp);
    QVERIFY(temp->isDeleted());
    QVERIFY(!ctx2->hasChanges());
    QVERIFY(ctx2->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Item\"")), 0);
}

void tst_ObjectStore::denyRule()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    ManagedObject *lock = f.context->insertNewObject(QStringLiteral("Lock"));
    lock->setToOne(QStringLiteral("owner"), owner);
    QVERIFY(f.context->save());
    const QByteArray before = fileHash(f.path);

    f.context->deleteObject(owner);
    StoreError error;
    QVERIFY(!f.context->save(&error));
    QCOMPARE(error.code, StoreError::ValidationFailed);
    QVERIFY(owner->isDeleted());
    QVERIFY(f.context->hasChanges());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), 1);
    Q_UNUSED(before);

    // Store-level check: a batch delete of owners is refused too.
    QVERIFY(f.coordinator->batchDelete(QStringLiteral("Owner"), SqlFilter(), &error).isEmpty());
    QCOMPARE(error.code, StoreError::ValidationFailed);

    // With the lock gone as well, the save goes through.
    f.context->deleteObject(lock);
    QVERIFY2(f.context->save(&error), qPrintable(error.message));
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), 0);
}

void tst_ObjectStore::rollbackAndCommittedValues()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    owner->setName(QStringLiteral("kept"));
    auto *item = f.context->insert<Item>();
    item->setToOne(QStringLiteral("owner"), owner);
    auto *doomed = f.context->insert<Item>();
    doomed->setToOne(QStringLiteral("owner"), owner);
    QVERIFY(f.context->save());
    f.context->processPendingChanges();

    owner->setName(QStringLiteral("changed"));
    owner->setStoredValue(QStringLiteral("count"), 99);
    QCOMPARE(owner->committedValue(QStringLiteral("name")), QVariant(QStringLiteral("kept")));
    QCOMPARE(owner->changedKeys(), (QStringList { QStringLiteral("name"), QStringLiteral("count") }));
    QVERIFY(owner->isUpdated());
    auto *added = f.context->insert<Item>();
    added->setToOne(QStringLiteral("owner"), owner);
    f.context->deleteObject(doomed);
    QCOMPARE(owner->toManyCount(QStringLiteral("items")), 2);

    QStringList keys;
    connect(owner, &ManagedObject::valueChanged, this, [&keys](const QString &k) { keys << k; });
    f.context->processPendingChanges(); // the insert and the delete were announced
    QSignalSpy didChange(f.context.get(), &ManagedObjectContext::objectsDidChange);
    f.context->rollback();
    QVERIFY(!f.context->hasChanges());
    QCOMPARE(owner->name(), QStringLiteral("kept"));
    QCOMPARE(owner->valueForKey(QStringLiteral("count")), QVariant(qlonglong(7)));
    QVERIFY(owner->changedKeys().isEmpty());
    QVERIFY(!doomed->isDeleted());
    QVERIFY(added->isDeleted());
    QCOMPARE(owner->toMany(QStringLiteral("items")), (QList<ManagedObject *> { item, doomed }));
    QVERIFY(keys.contains(QStringLiteral("name")) && keys.contains(QStringLiteral("displayName"))
        && keys.contains(QStringLiteral("count")) && keys.contains(QStringLiteral("items")));
    QCOMPARE(owner->displayName(), QStringLiteral("KEPT"));
    f.context->processPendingChanges();
    QCOMPARE(didChange.count(), 1);
    const auto args = didChange.takeFirst();
    // The un-deleted item comes back as an insertion, the dropped insert goes as a deletion.
    QCOMPARE(args.at(0).value<QSet<ManagedObject *>>(), QSet<ManagedObject *> { doomed });
    QCOMPARE(args.at(2).value<QSet<ManagedObject *>>(), QSet<ManagedObject *> { added });
    QVERIFY(f.context->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Item\"")), 2);
}

void tst_ObjectStore::announcementsAndDependentKeys()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    EventLog log;
    connect(owner, &ManagedObject::valueChanged, this, [&](const QString &k) {
        log.add(QStringLiteral("signal:") + k + QLatin1Char('=') + owner->valueForKey(k).toString());
    });
    owner->observe(QStringLiteral("name"), this, [&] { log.add(QStringLiteral("observer:name")); });
    owner->observe(QStringLiteral("summary"), this, [&] { log.add(QStringLiteral("observer:summary")); });

    QVERIFY(owner->setStoredValue(QStringLiteral("name"), QStringLiteral("box")));
    QCOMPARE(log.events(),
        (QStringList { QStringLiteral("signal:name=box"), QStringLiteral("observer:name"),
            QStringLiteral("signal:displayName=BOX"), QStringLiteral("signal:summary=BOX (7)"),
            QStringLiteral("observer:summary") }));
    // Writing the same value compares first and announces nothing.
    log.clear();
    QVERIFY(!owner->setStoredValue(QStringLiteral("name"), QStringLiteral("box")));
    QVERIFY(!owner->setStoredValue(QStringLiteral("count"), QVariant(7.0)));
    QVERIFY(log.events().isEmpty());
    // The cache is computed once per change.
    const int computed = owner->displayNameComputations;
    owner->displayName();
    owner->displayName();
    QCOMPARE(owner->displayNameComputations, computed);
    // Primitive access writes without announcements.
    owner->setPrimitiveValue(QStringLiteral("count"), 8);
    QVERIFY(log.events().isEmpty());
    QCOMPARE(owner->primitiveValue(QStringLiteral("count")), QVariant(qlonglong(8)));
    // An unknown key changes nothing.
    QVERIFY(!owner->setValueForKey(QStringLiteral("nope"), 1));
}

void tst_ObjectStore::observerRemovalAndDeletionDuringDelivery()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    QVERIFY(f.context->save());
    EventLog log;
    quint64 second = 0;
    owner->observe(QStringLiteral("name"), this, [&] {
        log.add(QStringLiteral("first"));
        owner->removeObserver(second); // removed during delivery: not called
    });
    second = owner->observe(QStringLiteral("name"), this, [&] { log.add(QStringLiteral("second")); });
    auto *receiver = new QObject;
    owner->observe(QStringLiteral("name"), receiver, [&] { log.add(QStringLiteral("gone receiver")); });
    delete receiver;
    owner->observe(QStringLiteral("name"), this, [&] {
        log.add(QStringLiteral("deleter"));
        f.context->deleteObject(owner); // the object is deleted during delivery
    });
    owner->observe(QStringLiteral("name"), this,
        [&] { log.add(QStringLiteral("after: deleted=") + QString::number(owner->isDeleted())); });
    QPointer<Owner> guard(owner);
    owner->setName(QStringLiteral("x"));
    QCOMPARE(log.events(),
        (QStringList { QStringLiteral("first"), QStringLiteral("deleter"), QStringLiteral("after: deleted=1") }));
    QVERIFY(guard);
    QVERIFY(f.context->save());
    HX_TRY_VERIFY(!guard, 5000);
}

void tst_ObjectStore::objectsDidChangeCoalesced()
{
    StoreFixture f;
    QSignalSpy spy(f.context.get(), &ManagedObjectContext::objectsDidChange);
    auto *a = f.context->insert<Owner>();
    auto *b = f.context->insert<Owner>();
    a->setName(QStringLiteral("a"));
    b->setName(QStringLiteral("b"));
    QCOMPARE(spy.count(), 0); // not before the event loop runs
    HX_TRY_COMPARE(spy.count(), 1, 5000);
    QCOMPARE(spy.at(0).at(0).value<QSet<ManagedObject *>>(), (QSet<ManagedObject *> { a, b }));
    QVERIFY(spy.at(0).at(1).value<QSet<ManagedObject *>>().isEmpty());
    QVERIFY(f.context->save());
    spy.clear();
    a->setName(QStringLiteral("a2"));
    a->setStoredValue(QStringLiteral("count"), 1);
    b->setName(QStringLiteral("b2"));
    f.context->deleteObject(b);
    f.context->processPendingChanges(); // delivers now
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).value<QSet<ManagedObject *>>(), QSet<ManagedObject *> { a });
    QCOMPARE(spy.at(0).at(2).value<QSet<ManagedObject *>>(), QSet<ManagedObject *> { b });
    QTest::qWait(hx::test::waitMs(20));
    QCOMPARE(spy.count(), 1); // nothing left for the queued pass
}

void tst_ObjectStore::workerContextSaveAndMerge()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    owner->setName(QStringLiteral("before"));
    auto *keep = f.context->insert<Item>();
    keep->setToOne(QStringLiteral("owner"), owner);
    auto *drop = f.context->insert<Item>();
    drop->setToOne(QStringLiteral("owner"), owner);
    QVERIFY(f.context->save());
    f.context->processPendingChanges();
    QCOMPARE(owner->toMany(QStringLiteral("items")).size(), 2); // loaded in the main context
    QPointer<ManagedObject> dropGuard(drop);

    const ObjectID ownerId = owner->objectID(), dropId = drop->objectID();
    std::unique_ptr<ManagedObjectContext> worker = f.context->newWorkerContext();
    QThread thread;
    worker->moveToThread(&thread);
    QSet<ObjectID> insertedIds;
    bool ok = false;
    connect(&thread, &QThread::started, worker.get(), [&] {
        ManagedObjectContext *w = worker.get();
        auto *o = static_cast<Owner *>(w->existingObject(ownerId));
        o->setName(QStringLiteral("after"));
        for (int i = 0; i < 3; ++i) {
            ManagedObject *item = w->insertNewObject(QStringLiteral("Item"));
            item->setToOne(QStringLiteral("owner"), o);
            insertedIds.insert(item->objectID());
        }
        w->deleteObject(w->existingObject(dropId));
        ok = w->save();
        thread.quit();
    });
    QStringList keys;
    connect(owner, &ManagedObject::valueChanged, this, [&keys](const QString &k) { keys << k; });
    QSignalSpy didChange(f.context.get(), &ManagedObjectContext::objectsDidChange);
    thread.start();
    QVERIFY(thread.wait(hx::test::waitMs(10000)));
    QVERIFY(ok);
    worker.reset();
    QCOMPARE(owner->name(), QStringLiteral("before")); // merge is queued
    HX_TRY_COMPARE(owner->name(), QStringLiteral("after"), 5000);
    QVERIFY(!owner->hasChanges());
    QVERIFY(keys.contains(QStringLiteral("name")) && keys.contains(QStringLiteral("displayName"))
        && keys.contains(QStringLiteral("items")));
    QVERIFY(!dropGuard || dropGuard->isDeleted());
    HX_TRY_VERIFY(!dropGuard, 5000);
    QSet<ObjectID> ids;
    for (ManagedObject *i : owner->toMany(QStringLiteral("items")))
        ids.insert(i->objectID());
    QCOMPARE(ids, insertedIds + QSet<ObjectID> { keep->objectID() });
    HX_TRY_VERIFY(!didChange.isEmpty(), 5000);
    QSet<ManagedObject *> inserted, deleted;
    for (const auto &args : didChange) {
        inserted += args.at(0).value<QSet<ManagedObject *>>();
        deleted += args.at(2).value<QSet<ManagedObject *>>();
    }
    QCOMPARE(inserted.size(), 3);
    QCOMPARE(deleted.size(), 1);
    QVERIFY(!f.context->hasChanges());
}

void tst_ObjectStore::mergeMovesAndManyToMany()
{
    StoreFixture f;
    auto *a = f.context->insert<Owner>();
    auto *b = f.context->insert<Owner>();
    auto *item = f.context->insert<Item>();
    item->setToOne(QStringLiteral("owner"), a);
    ManagedObject *tag = f.context->insertNewObject(QStringLiteral("Tag"));
    QVERIFY(f.context->save());
    QCOMPARE(a->toMany(QStringLiteral("items")).size(), 1);
    QCOMPARE(b->toMany(QStringLiteral("items")).size(), 0);
    QVERIFY(tag->toMany(QStringLiteral("items")).isEmpty());
    // Unsaved changes of the main context: kept where the worker did not write, the
    // store's value where it did.
    a->setStoredValue(QStringLiteral("ip"), QStringLiteral("10.1.1.1"));
    b->setStoredValue(QStringLiteral("ip"), QStringLiteral("10.2.2.2"));
    b->setName(QStringLiteral("main"));

    std::unique_ptr<ManagedObjectContext> worker = f.context->newWorkerContext();
    QThread thread;
    worker->moveToThread(&thread);
    const ObjectID itemId = item->objectID(), bId = b->objectID(), tagId = tag->objectID();
    bool ok = false;
    connect(&thread, &QThread::started, worker.get(), [&] {
        ManagedObject *i = worker->existingObject(itemId);
        i->setToOne(QStringLiteral("owner"), worker->existingObject(bId));
        i->addToMany(QStringLiteral("tags"), worker->existingObject(tagId));
        worker->existingObject(bId)->setStoredValue(QStringLiteral("name"), QStringLiteral("worker"));
        ok = worker->save();
        thread.quit();
    });
    QSignalSpy aChanged(a, &ManagedObject::valueChanged), bChanged(b, &ManagedObject::valueChanged),
        tagChanged(tag, &ManagedObject::valueChanged);
    thread.start();
    QVERIFY(thread.wait(hx::test::waitMs(10000)));
    QVERIFY(ok);
    HX_TRY_COMPARE(item->toOne(QStringLiteral("owner")), b, 5000);
    QVERIFY(a->toMany(QStringLiteral("items")).isEmpty());
    QCOMPARE(b->toMany(QStringLiteral("items")), QList<ManagedObject *> { item });
    QCOMPARE(tag->toMany(QStringLiteral("items")), QList<ManagedObject *> { item });
    QVERIFY(!aChanged.isEmpty() && !bChanged.isEmpty() && !tagChanged.isEmpty());
    QCOMPARE(a->valueForKey(QStringLiteral("ip")).toString(), QStringLiteral("10.1.1.1"));
    QVERIFY(a->isUpdated());
    QCOMPARE(b->name(), QStringLiteral("worker"));
    QCOMPARE(b->displayName(), QStringLiteral("WORKER"));
    QCOMPARE(b->valueForKey(QStringLiteral("ip")).toString(), QStringLiteral("10.2.2.2"));
    QCOMPARE(b->changedKeys(), QStringList { QStringLiteral("ip") });
    QVERIFY(!item->hasChanges());
}

// A background read stopped between two of its statements: the next one is interrupted, not run
// to its end (SQLite's interrupt reaches only the statements running when it is called).
void tst_ObjectStore::readStoppedBetweenItsStatements()
{
    StoreFixture f;
    QSemaphore between, stopped;
    std::atomic<qint64> counted { -1 }; // the second statement's count, -2 when it was interrupted
    const quint64 serial = BackgroundStoreWork::read(
        f.context.get(), this,
        [&](PersistentStoreCoordinator &coordinator) {
            NativeStatement *first = coordinator.internals()->native(QStringLiteral("SELECT 1"));
            if (!first || !first->next())
                return false;
            first->reset();
            between.release();
            stopped.acquire();
            // Twenty million rows: seconds of work, many progress intervals.
            NativeStatement *count = coordinator.internals()->native(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000000) "
                               "SELECT count(*) FROM n"));
            const bool ran = count && count->next();
            counted = ran ? count->int64(0) : -2;
            if (count)
                count->reset();
            return ran;
        },
        [](bool) {});
    QVERIFY(between.tryAcquire(1, 30000));
    BackgroundStoreWork::stop(f.context.get(), serial);
    stopped.release();
    HX_TRY_VERIFY(counted != -1, 120000);
    QCOMPARE(counted.load(), qint64(-2));
}

// A stopped deletion fails and commits nothing: stopped before its commit, when none of its
// statements was long enough to be interrupted; or while it lists the rows it deletes.
void tst_ObjectStore::batchDeleteStopped_data()
{
    QTest::addColumn<int>("notes");
    QTest::addColumn<bool>("listedOnly");
    QTest::newRow("before its commit") << 5 << false;
    QTest::newRow("while listing its rows") << 20000 << true;
}

void tst_ObjectStore::batchDeleteStopped()
{
    QFETCH(int, notes);
    QFETCH(bool, listedOnly);
    StoreFixture f;
    for (int n = 0; n < notes; ++n)
        f.context->insertNewObject(QStringLiteral("Note"));
    QVERIFY(f.context->save());
    QSemaphore started, stopped;
    std::atomic<int> done { -1 };
    StoreError error;
    const quint64 serial = BackgroundStoreWork::read(
        f.context.get(), this,
        [&](PersistentStoreCoordinator &coordinator) {
            PersistentStoreCoordinator::Private *store = coordinator.internals();
            const StoreEntity *note = store->schema->entity(QStringLiteral("Note"));
            started.release();
            stopped.acquire();
            PersistentStoreCoordinator::Private::DeletedRows rows;
            done = listedOnly ? store->collectDeleted(note, note->table, QString(), notes, &rows, &error)
                              : store->batchDelete(note, SqlFilter(), &rows, &error);
            return done == 1;
        },
        [](bool) {});
    QVERIFY(started.tryAcquire(1, 30000));
    BackgroundStoreWork::stop(f.context.get(), serial);
    stopped.release();
    HX_TRY_VERIFY(done != -1, 60000);
    QCOMPARE(done.load(), 0);
    QVERIFY(error.isError());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT count(*) FROM \"Note\"")), qint64(notes));
}

void tst_ObjectStore::batchDeleteEvictsObjects()
{
    StoreFixture f;
    QList<Owner *> owners;
    QHash<Owner *, QList<ManagedObject *>> notes;
    for (int o = 0; o < 3; ++o) {
        auto *owner = f.context->insert<Owner>();
        owners << owner;
        for (int n = 0; n < 4; ++n) {
            ManagedObject *note = f.context->insertNewObject(QStringLiteral("Note"));
            note->setStoredValue(QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1000 * (n + 1)));
            note->setToOne(QStringLiteral("owner"), owner);
            notes[owner] << note;
        }
    }
    QVERIFY(f.context->save());
    f.context->processPendingChanges();
    // Owner 0 has its notes loaded; owner 1 only one registered note; owner 2 nothing loaded.
    QCOMPARE(owners[0]->toMany(QStringLiteral("notes")).size(), 4);
    auto [c2, ctx2] = f.reopen(); // objects of a context that never saw them stay untouched
    Q_UNUSED(ctx2);

    QSignalSpy o0(owners[0], &ManagedObject::valueChanged), o2(owners[2], &ManagedObject::valueChanged);
    QSignalSpy didChange(f.context.get(), &ManagedObjectContext::objectsDidChange);
    QPointer<ManagedObject> old0 = notes[owners[0]].first();
    // Every note but the newest of each owner.
    const SqlFilter filter { QStringLiteral("id NOT IN (SELECT (SELECT n2.id FROM \"Note\" n2 WHERE n2.owner_id = o.id "
                                            "ORDER BY n2.\"date\" DESC LIMIT 1) FROM \"Owner\" o)"),
        {} };
    StoreError error;
    const qint64 deleted = f.context->executeBatchDelete(QStringLiteral("Note"), filter, &error);
    QVERIFY2(!error, qPrintable(error.message));
    QCOMPARE(deleted, 9);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Note\"")), 3);
    QVERIFY(old0 && old0->isDeleted());
    QCOMPARE(owners[0]->toMany(QStringLiteral("notes")), QList<ManagedObject *> { notes[owners[0]].last() });
    QCOMPARE(o0.count(), 1);
    QCOMPARE(o0.at(0).at(0).toString(), QStringLiteral("notes"));
    QCOMPARE(owners[2]->toManyCount(QStringLiteral("notes")), 1);
    f.context->processPendingChanges();
    QCOMPARE(didChange.count(), 1);
    QCOMPARE(didChange.at(0).at(2).value<QSet<ManagedObject *>>().size(), 9); // all notes were registered here
    HX_TRY_VERIFY(!old0, 5000);
    QVERIFY(!f.context->hasChanges());

    // By object list, with the cascade rules: deleting an owner takes its remaining note.
    const qint64 byList = f.context->executeBatchDelete(QList<ObjectID> { owners[1]->objectID() }, &error);
    QVERIFY(!error);
    QCOMPARE(byList, 2);
    QVERIFY(owners[1]->isDeleted());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Note\"")), 2);
    // A plain list of rows (unknown ones ignored).
    const QList<ObjectID> notesLeft { notes[owners[0]].last()->objectID(), notes[owners[2]].last()->objectID(),
        ObjectID { QStringLiteral("Note"), 9999 } };
    QCOMPARE(f.context->executeBatchDelete(notesLeft, &error), 2);
    QVERIFY(!error);
    QVERIFY(owners[0]->toMany(QStringLiteral("notes")).isEmpty());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Note\"")), 0);
}

void tst_ObjectStore::batchDeleteClearsToOnesOfRowsNeverLoaded()
{
    StoreFixture f;
    QList<ObjectID> profiles;
    for (int i = 0; i < 3; ++i) {
        auto *owner = f.context->insert<Owner>();
        ManagedObject *profile = f.context->insertNewObject(QStringLiteral("Profile"));
        owner->setToOne(QStringLiteral("profile"), profile);
        profiles << profile->objectID();
    }
    QVERIFY(f.context->save());
    // A context that loaded the owners only: their profiles are rows it never registered.
    ManagedObjectContext other(f.coordinator.get());
    const QList<ManagedObject *> owners = other.executeFetch(FetchRequest(QStringLiteral("Owner")));
    QCOMPARE(owners.size(), 3);
    QSignalSpy o0(owners[0], &ManagedObject::valueChanged), o2(owners[2], &ManagedObject::valueChanged);
    StoreError error;
    QCOMPARE(other.executeBatchDelete(QList<ObjectID> { profiles[0], profiles[1] }, &error), 2);
    QVERIFY2(!error, qPrintable(error.message));
    QVERIFY(!other.registeredObject(profiles[0]) && !other.registeredObject(profiles[1]));
    QCOMPARE(o0.count(), 1);
    QCOMPARE(o0.at(0).at(0).toString(), QStringLiteral("profile"));
    QCOMPARE(o2.count(), 0);
    QVERIFY(!owners[0]->toOne(QStringLiteral("profile")) && !owners[1]->toOne(QStringLiteral("profile")));
    QCOMPARE(owners[2]->toOne(QStringLiteral("profile"))->objectID(), profiles[2]);
    QVERIFY(!other.hasChanges());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Profile\"")), 1);
}

void tst_ObjectStore::batchDeleteOfManyRows_data()
{
    QTest::addColumn<QString>("where"); // one "?" for the binding, or empty: every row
    QTest::addColumn<qint64>("binding");
    QTest::addColumn<bool>("byCoordinator"); // else through the context, which evicts
    QTest::addColumn<int>("notes");
    // 24,000 notes, every 7th without an owner: a few go, nearly half, just over half, most
    // (the notes without an owner leave the filter NULL and stay), all.
    QTest::newRow("few") << QStringLiteral("\"date\" % ? = 0") << qint64(1000000) << false << 24000;
    QTest::newRow("nearly half") << QStringLiteral("id % 2 = 0 AND id > ?") << qint64(2) << false << 24000;
    QTest::newRow("just over half") << QStringLiteral("id % 2 = 0 OR id = ?") << qint64(1) << false << 24000;
    QTest::newRow("most") << QStringLiteral("owner_id >= ?") << qint64(0) << false << 24000;
    QTest::newRow("most, by the coordinator") << QStringLiteral("owner_id >= ?") << qint64(0) << true << 24000;
    QTest::newRow("all") << QString() << qint64(0) << false << 24000;
    // An odd count where one row more than half stays (12,001 of 24,001), as the quit's ping
    // pruning meets it: the rows that stay are listed up to just over half the table.
    QTest::newRow("odd count, one more than half stays")
        << QStringLiteral("id % 2 = 0 AND id > ?") << qint64(0) << false << 24001;
    QTest::newRow("odd count, one more than half stays, by the coordinator")
        << QStringLiteral("id % 2 = 0 AND id > ?") << qint64(0) << true << 24001;
}

void tst_ObjectStore::batchDeleteOfManyRows()
{
    QFETCH(QString, where);
    QFETCH(qint64, binding);
    QFETCH(bool, byCoordinator);
    QFETCH(int, notes);
    StoreFixture f;
    QList<qint64> owners;
    for (int o = 0; o < 3; ++o)
        owners << f.context->insert<Owner>()->objectID().row;
    QVERIFY(f.context->save());
    QVERIFY(rawExec(f.path,
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %4) "
                       "INSERT INTO \"Note\" (id, \"text\", \"date\", owner_id) SELECT i, 'note ' || i, i * 1000, "
                       "CASE WHEN i % 7 = 0 THEN NULL WHEN i % 3 = 0 THEN %1 WHEN i % 3 = 1 THEN %2 ELSE %3 END FROM n")
            .arg(owners[0])
            .arg(owners[1])
            .arg(owners[2])
            .arg(notes)));
    f.open();
    const QString literal = QString(where).replace(QLatin1Char('?'), QString::number(binding));
    const QString goes = literal.isEmpty() ? QStringLiteral("1") : literal;
    const QList<qint64> doomed
        = rawIds(f.path, QStringLiteral("SELECT id FROM \"Note\" WHERE %1 ORDER BY id").arg(goes));
    const QList<qint64> stay
        = rawIds(f.path, QStringLiteral("SELECT id FROM \"Note\" WHERE (%1) IS NOT TRUE ORDER BY id").arg(goes));
    const QString digest
        = QStringLiteral("SELECT total(id * 3 + \"date\" + coalesce(owner_id, 0) * 7 + length(\"text\")) "
                         "FROM \"Note\" WHERE (%1) IS NOT TRUE")
              .arg(goes);
    const qint64 staying = rawCount(f.path, digest);
    // Loaded notes at both ends of the table, with and without an owner.
    QHash<qint64, QPointer<ManagedObject>> loaded;
    for (qint64 row = 1; row <= notes; row += row == 30 ? notes - 40 : 1)
        loaded.insert(row, f.context->existingObject(ObjectID { QStringLiteral("Note"), row }));

    StoreError error;
    const SqlFilter filter = where.isEmpty() ? SqlFilter() : SqlFilter { where, { binding } };
    if (byCoordinator) {
        QList<qint64> listed;
        for (const ObjectID &id : f.coordinator->batchDelete(QStringLiteral("Note"), filter, &error))
            listed << id.row;
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, doomed);
    } else {
        QCOMPARE(f.context->executeBatchDelete(QStringLiteral("Note"), filter, &error), doomed.size());
    }
    QVERIFY2(!error, qPrintable(error.message));
    QCOMPARE(rawIds(f.path, QStringLiteral("SELECT id FROM \"Note\" ORDER BY id")), stay);
    QCOMPARE(rawCount(f.path, digest), staying);
    QCOMPARE(
        rawCount(f.path, QStringLiteral("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'")),
        0);
    if (byCoordinator)
        return;
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
        QVERIFY(it.value());
        QCOMPARE(it.value()->isDeleted(), doomed.contains(it.key()));
    }
    QVERIFY(!f.context->hasChanges());
}

void tst_ObjectStore::prefetchedToManyMatchesLoadingOneByOne()
{
    StoreFixture f;
    const auto sorted = [](ManagedObjectContext &c, const QString &entity, const QString &key) {
        FetchRequest r(entity);
        r.sortDescriptors = { { key, true } };
        return c.executeFetch(r);
    };
    {
        QList<ManagedObject *> owners, tags;
        for (int o = 0; o < 4; ++o)
            owners << f.context->insert<Owner>();
        for (int t = 0; t < 3; ++t) {
            tags << f.context->insertNewObject(QStringLiteral("Tag"));
            tags.last()->setStoredValue(QStringLiteral("label"), QStringLiteral("t%1").arg(t));
        }
        const int ownerOf[] = { 0, 0, 0, 1, 1, 3 };
        for (int i = 0; i < 6; ++i) {
            auto *item = f.context->insert<Item>();
            item->setStoredValue(QStringLiteral("title"), QStringLiteral("i%1").arg(i));
            item->setToOne(QStringLiteral("owner"), owners[ownerOf[i]]);
            for (int t = 0; t < 3; ++t)
                if ((i + t) % 2 == 0)
                    item->addToMany(QStringLiteral("tags"), tags[t]);
        }
        for (int o = 0; o < 4; ++o)
            static_cast<Owner *>(owners[o])->setName(QStringLiteral("o%1").arg(o));
        QVERIFY(f.context->save());
    }
    // The same unsaved changes in two contexts; one prefetches, the other loads per object.
    const auto change = [&](ManagedObjectContext &c) {
        const QList<ManagedObject *> owners = sorted(c, QStringLiteral("Owner"), QStringLiteral("name"));
        const QList<ManagedObject *> items = sorted(c, QStringLiteral("Item"), QStringLiteral("title"));
        const QList<ManagedObject *> tags = sorted(c, QStringLiteral("Tag"), QStringLiteral("label"));
        items[0]->setToOne(QStringLiteral("owner"), owners[2]); // moved
        c.deleteObject(items[4]);
        auto *added = c.insert<Item>();
        added->setStoredValue(QStringLiteral("title"), QStringLiteral("new"));
        added->setToOne(QStringLiteral("owner"), owners[1]);
        tags[1]->addToMany(QStringLiteral("items"), items[2]);
        tags[0]->removeFromMany(QStringLiteral("items"), items[0]);
        tags[2]->addToMany(QStringLiteral("items"), added);
        return std::make_pair(owners, items + QList<ManagedObject *> { added });
    };
    const auto names = [](const QList<ManagedObject *> &list, const QString &key) {
        QStringList out;
        for (ManagedObject *o : list)
            out << o->primitiveValue(key).toString();
        return out;
    };
    ManagedObjectContext prefetched(f.coordinator.get()), oneByOne(f.coordinator.get());
    const auto [owners, items] = change(prefetched);
    const auto [plainOwners, plainItems] = change(oneByOne);
    prefetched.prefetchToMany(owners, QStringLiteral("items"));
    prefetched.prefetchToMany(items, QStringLiteral("tags"));
    QVERIFY(owners[3]->hasLoadedToMany(QStringLiteral("items")));
    QVERIFY(items[5]->hasLoadedToMany(QStringLiteral("tags")));
    for (int o = 0; o < owners.size(); ++o)
        QCOMPARE(names(owners[o]->toMany(QStringLiteral("items")), QStringLiteral("title")),
            names(plainOwners[o]->toMany(QStringLiteral("items")), QStringLiteral("title")));
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->isDeleted())
            continue;
        QCOMPARE(names(items[i]->toMany(QStringLiteral("tags")), QStringLiteral("label")),
            names(plainItems[i]->toMany(QStringLiteral("tags")), QStringLiteral("label")));
    }
    QCOMPARE(names(owners[2]->toMany(QStringLiteral("items")), QStringLiteral("title")), QStringList { "i0" });
}

void tst_ObjectStore::prefetchedToOneMakesTheMissingDestinations()
{
    StoreFixture f;
    QList<ManagedObject *> owners;
    for (int o = 0; o < 3; ++o)
        owners << f.context->insert<Owner>();
    // Two items of the first owner, one of the second, one of none; the third owner has none.
    const int ownerOf[] = { 0, 1, 0, -1 };
    for (int i = 0; i < 4; ++i) {
        auto *item = f.context->insert<Item>();
        item->setStoredValue(QStringLiteral("title"), QStringLiteral("i%1").arg(i));
        if (ownerOf[i] >= 0)
            item->setToOne(QStringLiteral("owner"), owners[ownerOf[i]]);
    }
    QVERIFY(f.context->save());
    QList<ObjectID> ownerIDs;
    for (ManagedObject *owner : owners)
        ownerIDs << owner->objectID();

    ManagedObjectContext fresh(f.coordinator.get());
    const QList<ManagedObject *> items = fresh.executeFetch(FetchRequest(QStringLiteral("Item")));
    QCOMPARE(items.size(), 4);
    for (const ObjectID &id : ownerIDs)
        QVERIFY(!fresh.registeredObject(id));
    fresh.prefetchToOne(items, QStringLiteral("owner"));
    QVERIFY(fresh.registeredObject(ownerIDs[0]));
    QVERIFY(fresh.registeredObject(ownerIDs[1]));
    QVERIFY(!fresh.registeredObject(ownerIDs[2]));
    for (ManagedObject *item : items) {
        const int i = item->primitiveValue(QStringLiteral("title")).toString().mid(1).toInt();
        ManagedObject *owner = item->toOne(QStringLiteral("owner"));
        QCOMPARE(owner, ownerOf[i] < 0 ? nullptr : fresh.registeredObject(ownerIDs[ownerOf[i]]));
    }
}

void tst_ObjectStore::storedRowsOfManyOwners()
{
    StoreFixture f;
    QList<ManagedObject *> owners, tags;
    for (int o = 0; o < 3; ++o)
        owners << f.context->insert<Owner>();
    for (int t = 0; t < 2; ++t) {
        tags << f.context->insertNewObject(QStringLiteral("Tag"));
        tags.last()->setStoredValue(QStringLiteral("label"), QStringLiteral("t%1").arg(t));
    }
    // Items of different owners interleaved by id; one item without a price.
    const int ownerOf[] = { 2, 0, 2, 0, 2 };
    QList<ManagedObject *> items;
    for (int i = 0; i < 5; ++i) {
        items << f.context->insert<Item>();
        items.last()->setStoredValue(QStringLiteral("title"), QStringLiteral("i%1").arg(i));
        if (i != 3)
            items.last()->setStoredValue(QStringLiteral("price"), 0.5 * i);
        items.last()->setToOne(QStringLiteral("owner"), owners[ownerOf[i]]);
        items.last()->addToMany(QStringLiteral("tags"), tags[i % 2]);
    }
    QVERIFY(f.context->save());
    const auto rowOf = [](ManagedObject *o) { return o->objectID().row; };
    const auto read = [&](const QString &entity, const QString &relationship, const QList<ManagedObject *> &from,
                          const QStringList &keys, StoreError *error = nullptr) {
        QList<qint64> rows;
        for (ManagedObject *o : from)
            rows << rowOf(o);
        QStringList out;
        const bool ok = f.coordinator->readToManyRows(
            entity, relationship, rows, keys,
            [&](const StoredRow &row) {
                QString line = QString::number(row.owner()) + QLatin1Char(':') + QString::number(row.row());
                for (int c = 0; c < keys.size(); ++c)
                    line += QLatin1Char(' ') + (row.isNull(c) ? QStringLiteral("-") : QString::fromUtf8(row.text(c)));
                out << line;
            },
            error);
        return ok ? out : QStringList { QStringLiteral("failed") };
    };
    const auto line = [&](ManagedObject *owner, int item, const QString &values) {
        return QStringLiteral("%1:%2 %3").arg(rowOf(owner)).arg(rowOf(items[item])).arg(values);
    };
    // Owners ascending whatever order they are asked in, each one's members by id; null
    // values and owners without members as the store has them.
    QCOMPARE(read(QStringLiteral("Owner"), QStringLiteral("items"), { owners[2], owners[1], owners[0] },
                 { QStringLiteral("title"), QStringLiteral("price") }),
        QStringList({ line(owners[0], 1, QStringLiteral("i1 0.5")), line(owners[0], 3, QStringLiteral("i3 -")),
            line(owners[2], 0, QStringLiteral("i0 0.0")), line(owners[2], 2, QStringLiteral("i2 1.0")),
            line(owners[2], 4, QStringLiteral("i4 2.0")) }));
    // Many-to-many through the join table.
    QCOMPARE(read(QStringLiteral("Tag"), QStringLiteral("items"), { tags[1] }, { QStringLiteral("title") }),
        QStringList({ line(tags[1], 1, QStringLiteral("i1")), line(tags[1], 3, QStringLiteral("i3")) }));
    // Unsaved changes are not in the file.
    items[1]->setStoredValue(QStringLiteral("title"), QStringLiteral("changed"));
    QCOMPARE(read(QStringLiteral("Tag"), QStringLiteral("items"), { tags[1] }, { QStringLiteral("title") }).first(),
        line(tags[1], 1, QStringLiteral("i1")));
    StoreError error;
    QCOMPARE(read(QStringLiteral("Owner"), QStringLiteral("items"), owners, { QStringLiteral("nope") }, &error),
        QStringList { QStringLiteral("failed") });
    QVERIFY(!error.message.isEmpty());
    QCOMPARE(
        read(QStringLiteral("Owner"), QStringLiteral("profile"), owners, {}), QStringList { QStringLiteral("failed") });

    // Rows by id: ascending, the id as owner, missing ids left out, unknown names refused.
    const auto byId = [&](const QString &entity, const QList<qint64> &rows, const QStringList &keys) {
        QStringList out;
        const bool ok = f.coordinator->readRows(entity, rows, keys, [&](const StoredRow &row) {
            out << QStringLiteral("%1:%2 %3")
                       .arg(row.owner())
                       .arg(row.row())
                       .arg(row.isNull(0) ? QStringLiteral("-") : QString::fromUtf8(row.text(0)));
        });
        return ok ? out : QStringList { QStringLiteral("failed") };
    };
    const auto itemLine = [&](int item, const QString &value) {
        return QStringLiteral("%1:%1 %2").arg(rowOf(items[item])).arg(value);
    };
    QCOMPARE(byId(QStringLiteral("Item"), { rowOf(items[4]), 999999, rowOf(items[3]), rowOf(items[0]) },
                 { QStringLiteral("price") }),
        QStringList({ itemLine(0, QStringLiteral("0.0")), itemLine(3, QStringLiteral("-")),
            itemLine(4, QStringLiteral("2.0")) }));
    QCOMPARE(byId(QStringLiteral("Item"), {}, { QStringLiteral("price") }), QStringList());
    QCOMPARE(byId(QStringLiteral("Item"), { rowOf(items[0]) }, { QStringLiteral("nope") }),
        QStringList { QStringLiteral("failed") });
    QCOMPARE(byId(QStringLiteral("Nope"), { 1 }, {}), QStringList { QStringLiteral("failed") });
}

void tst_ObjectStore::fetchByUnsavedDestinationFindsPendingObjects()
{
    StoreFixture f;
    auto *stored = f.context->insert<Item>();
    QVERIFY(f.context->save());
    auto *owner = f.context->insert<Owner>();
    auto *added = f.context->insert<Item>();
    added->setToOne(QStringLiteral("owner"), owner);
    stored->setToOne(QStringLiteral("owner"), owner);
    // A stale row naming the new owner's row is none of its items.
    QVERIFY(rawExec(
        f.path, QStringLiteral("INSERT INTO \"Item\" (id, owner_id) VALUES (999999, %1)").arg(owner->objectID().row)));
    FetchRequest r(QStringLiteral("Item"));
    r.filter = std::make_shared<KeyPathFilter>(QStringLiteral("owner"), KeyPathFilter::Equals, kvc::objectValue(owner));
    const QList<ManagedObject *> found = f.context->executeFetch(r);
    QCOMPARE(QSet<ManagedObject *>(found.cbegin(), found.cend()), (QSet<ManagedObject *> { stored, added }));
}

void tst_ObjectStore::fetchSeesOtherContextsWrites()
{
    StoreFixture f;
    f.context->insert<Owner>();
    QVERIFY(f.context->save());
    QCOMPARE(f.context->executeFetch(FetchRequest(QStringLiteral("Owner"))).size(), 1);
    // Another context on the same thread and coordinator.
    ManagedObjectContext other(f.coordinator.get());
    other.insert<Owner>();
    QVERIFY(other.save());
    QCOMPARE(f.context->executeFetch(FetchRequest(QStringLiteral("Owner"))).size(), 2);
    // Another connection.
    auto [c2, ctx2] = f.reopen();
    ctx2->insert<Owner>();
    QVERIFY(ctx2->save());
    QCOMPARE(f.context->executeFetch(FetchRequest(QStringLiteral("Owner"))).size(), 3);
    // Own writes need no second look.
    f.context->insert<Owner>();
    QVERIFY(f.context->save());
    QCOMPARE(f.context->executeFetch(FetchRequest(QStringLiteral("Owner"))).size(), 4);
}

void tst_ObjectStore::lazyToManyNotLoadedAtFetch()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    QList<ObjectID> noteIds;
    for (int n = 0; n < 5; ++n) {
        ManagedObject *note = f.context->insertNewObject(QStringLiteral("Note"));
        note->setToOne(QStringLiteral("owner"), owner);
        noteIds << note->objectID();
    }
    QVERIFY(f.context->save());
    auto [c2, ctx2] = f.reopen();
    const QList<Owner *> owners = ctx2->fetch<Owner>(FetchRequest());
    QCOMPARE(owners.size(), 1);
    for (const ObjectID &id : noteIds)
        QVERIFY(!ctx2->registeredObject(id));
    QCOMPARE(owners[0]->toManyCount(QStringLiteral("notes")), 5); // counted in the store
    QVERIFY(!ctx2->registeredObject(noteIds.first()));
    // A note added without loading the list is counted too.
    ManagedObject *extra = ctx2->insertNewObject(QStringLiteral("Note"));
    extra->setToOne(QStringLiteral("owner"), owners[0]);
    QCOMPARE(owners[0]->toManyCount(QStringLiteral("notes")), 6);
    QVERIFY(owners[0]->toManyContains(QStringLiteral("notes"), extra));
    QVERIFY(!ctx2->registeredObject(noteIds.first()));
    QCOMPARE(owners[0]->toMany(QStringLiteral("notes")).size(), 6); // loaded on first access
    QVERIFY(ctx2->registeredObject(noteIds.first()));
    QCOMPARE(owners[0]->value(QStringLiteral("notes.@count")), QVariant(qlonglong(6)));
}

void tst_ObjectStore::rowsInsertedOnSave()
{
    StoreFixture f;
    auto *kept = f.context->insert<Owner>();
    auto *dropped = f.context->insert<Owner>();
    QCOMPARE(kept->toMany(QStringLiteral("notes")).size(), 0); // loaded (empty) before the save
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());
    const QVariant k = QVariant::fromValue<ManagedObject *>(kept), d = QVariant::fromValue<ManagedObject *>(dropped);
    const QStringList columns { QStringLiteral("text"), QStringLiteral("date"), QStringLiteral("owner") };
    // Refused as a whole: an unknown column, a to-many, a partial row, an object of another entity.
    QVERIFY(!f.context->insertRowsOnSave(QStringLiteral("Note"), { QStringLiteral("nope") }, { 1 }));
    QVERIFY(!f.context->insertRowsOnSave(QStringLiteral("Owner"), { QStringLiteral("notes") }, { k }));
    QVERIFY(!f.context->insertRowsOnSave(QStringLiteral("Note"), columns, { QStringLiteral("a"), when }));
    QVERIFY(!f.context->insertRowsOnSave(QStringLiteral("Note"), columns, { QStringLiteral("a"), when, 5 }));
    QVERIFY(f.context->insertRowsOnSave(QStringLiteral("Note"), columns,
        { QStringLiteral("first"), when, k, QStringLiteral("second"), QVariant(), k, QStringLiteral("gone"), when,
            d }));
    f.context->deleteObject(dropped); // its rows are dropped at the save
    ManagedObject *object = f.context->insertNewObject(QStringLiteral("Note"));
    object->setToOne(QStringLiteral("owner"), kept);
    QVERIFY(f.context->save());
    // The context reads the rows from the store, beside the object saved with them.
    QStringList texts;
    for (ManagedObject *note : kept->toMany(QStringLiteral("notes")))
        texts << note->primitiveValue(QStringLiteral("text")).toString();
    texts.sort();
    QCOMPARE(texts, QStringList({ QString(), QStringLiteral("first"), QStringLiteral("second") }));
    QCOMPARE(f.context->countForFetch(FetchRequest(QStringLiteral("Note"))), 3);
    auto [c2, ctx2] = f.reopen();
    const QList<ManagedObject *> notes = ctx2->executeFetch(FetchRequest(QStringLiteral("Note")));
    QSet<qint64> ids;
    for (ManagedObject *note : notes) {
        ids.insert(note->objectID().row);
        if (note->primitiveValue(QStringLiteral("text")) == QStringLiteral("first"))
            QCOMPARE(note->primitiveValue(QStringLiteral("date")).toDateTime(), when);
        if (note->primitiveValue(QStringLiteral("text")) == QStringLiteral("second"))
            QVERIFY(note->primitiveValue(QStringLiteral("date")).isNull());
    }
    QCOMPARE(ids.size(), 3); // row ids never collide with objects'
    // Rolled back rows are not written.
    auto *owner = ctx2->fetch<Owner>(FetchRequest()).first();
    QVERIFY(ctx2->insertRowsOnSave(QStringLiteral("Note"), columns,
        { QStringLiteral("later"), when, QVariant::fromValue<ManagedObject *>(owner) }));
    QVERIFY(ctx2->hasChanges());
    ctx2->rollback();
    QVERIFY(!ctx2->hasChanges());
    QVERIFY(ctx2->save());
    QCOMPARE(ctx2->countForFetch(FetchRequest(QStringLiteral("Note"))), 3);
}

void tst_ObjectStore::storeErrors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("not a database") << "text" << int(StoreError::NotADatabase);
    QTest::newRow("damaged") << "damaged" << int(StoreError::Damaged);
    // A file closed cleanly is checked again once anything wrote to it.
    QTest::newRow("damaged after a clean close") << "damaged clean" << int(StoreError::Damaged);
    QTest::newRow("damaged after a clean close, times put back") << "damaged clean times" << int(StoreError::Damaged);
    // The file as at its clean close, but a log left over by a writer that never checkpointed.
    QTest::newRow("damage in a log left after a clean close") << "wal clean" << int(StoreError::Damaged);
    QTest::newRow("newer schema") << "newer" << int(StoreError::NewerSchema);
    QTest::newRow("folder missing") << "nofolder" << int(StoreError::CannotOpen);
}

void tst_ObjectStore::storeErrors()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Halvexo.sqlite"));
    if (kind == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("this is a text file, not a database\n").repeated(200));
    } else if (kind.startsWith(QLatin1String("damaged")) || kind == QLatin1String("newer")
        || kind == QLatin1String("wal clean")) {
        {
            StoreFixture seed;
            for (int i = 0; i < 3000; ++i) {
                auto *o = seed.context->insert<Owner>();
                o->setName(QStringLiteral("owner number %1 with a long enough name").arg(i));
            }
            QVERIFY(seed.context->save());
            seed.context.reset();
            seed.coordinator.reset();
            QVERIFY(rawExec(seed.path, QStringLiteral("PRAGMA journal_mode=DELETE")));
            if (kind == QLatin1String("newer"))
                QVERIFY(rawExec(seed.path, QStringLiteral("PRAGMA user_version=99")));
            QVERIFY(QFile::copy(seed.path, path));
        }
        if (kind.startsWith(QLatin1String("damaged clean")) || kind == QLatin1String("wal clean")) {
            PersistentStoreCoordinator clean(testModel());
            QVERIFY(!clean.addSqliteStore(path));
        }
        if (kind == QLatin1String("wal clean")) {
            // Two tables on one root page, written to the log only.
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db,
                         "PRAGMA writable_schema=ON; UPDATE sqlite_master SET rootpage=(SELECT rootpage FROM "
                         "sqlite_master WHERE name='Owner') WHERE name='Item';",
                         nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(db);
            QVERIFY(QFileInfo(path + QLatin1String("-wal")).size() > 0);
        }
        if (kind.startsWith(QLatin1String("damaged"))) {
            // Scribble over the table pages, keeping the header page; after a clean close over
            // one page in the middle only, which an open reads no more than the check does.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
            QVERIFY(file.size() > 16 * 4096);
            const bool onePage = kind.startsWith(QLatin1String("damaged clean"));
            file.seek(onePage ? file.size() / 4096 / 2 * 4096 : 4096);
            file.write(QByteArray(onePage ? 4096 : int(file.size()) - 4096, '\x5a'));
            file.close();
            if (kind.endsWith(QLatin1String("times"))) {
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
            }
        }
    } else {
        path = dir.filePath(QStringLiteral("missing/Halvexo.sqlite"));
    }
    const QByteArray before = fileHash(path);
    // The log's bytes (none when there is no log: SQLite may make an empty one as it reads).
    const auto logBytes = [&] {
        QFile log(path + QLatin1String("-wal"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    const QByteArray logBefore = logBytes();
    PersistentStoreCoordinator coordinator(testModel());
    const StoreError error = coordinator.addSqliteStore(path);
    QCOMPARE(int(error.code), code);
    QVERIFY(!error.message.isEmpty());
    QVERIFY(!coordinator.hasStore());
    // Nothing written: a log left over is neither replayed into the file nor removed.
    QCOMPARE(fileHash(path), before);
    QCOMPARE(logBytes(), logBefore);
    if (kind == QLatin1String("wal clean"))
        QVERIFY(!logBefore.isEmpty());
    // A context without a store fails its fetches and has nothing to save.
    ManagedObjectContext context(&coordinator);
    StoreError fetchError;
    QVERIFY(context.executeFetch(FetchRequest(QStringLiteral("Owner")), &fetchError).isEmpty());
    QCOMPARE(fetchError.code, StoreError::NoStore);
    QVERIFY(context.save());
}

void tst_ObjectStore::lockedStore()
{
    StoreFixture seed;
    seed.context->insert<Owner>();
    QVERIFY(seed.context->save());
    const QString path = seed.path;
    seed.context.reset();
    seed.coordinator.reset();

    // Another connection holds an exclusive lock (as another process would).
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                 "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO \"Tag\"(id, label) VALUES (100, 'x');",
                 nullptr, nullptr, nullptr),
        SQLITE_OK);
    const QByteArray before = fileHash(path);
    QElapsedTimer timer;
    timer.start();
    PersistentStoreCoordinator coordinator(testModel());
    const StoreError error = coordinator.addSqliteStore(path);
    QCOMPARE(error.code, StoreError::Locked);
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed()))); // not the 5 s of later writes
    QCOMPARE(fileHash(path), before);
    QCOMPARE(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Once released, the same coordinator opens it.
    QVERIFY(!coordinator.addSqliteStore(path));
    ManagedObjectContext context(&coordinator);
    QCOMPARE(context.countForFetch(FetchRequest(QStringLiteral("Owner"))), 1);
}

void tst_ObjectStore::failedSaveLeavesContextAndFileConsistent()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    owner->setName(QStringLiteral("stored"));
    QVERIFY(f.context->save());
    // The store refuses one kind of row.
    QVERIFY(rawExec(f.path,
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Item\" WHEN NEW.title = 'bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    owner->setName(QStringLiteral("pending"));
    auto *good = f.context->insert<Item>();
    good->setToOne(QStringLiteral("owner"), owner);
    auto *bad = f.context->insert<Item>();
    bad->setStoredValue(QStringLiteral("title"), QStringLiteral("bad"));
    bad->setToOne(QStringLiteral("owner"), owner);
    QSignalSpy saved(f.context.get(), &ManagedObjectContext::didSaveChanges);
    StoreError error;
    QVERIFY(!f.context->save(&error));
    QCOMPARE(error.code, StoreError::SaveFailed);
    QVERIFY(error.message.contains(QLatin1String("refused")));
    QCOMPARE(saved.count(), 0);
    // The file holds the previous state, the context its pending changes.
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Item\"")), 0);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\" WHERE name = 'stored'")), 1);
    QVERIFY(good->isInserted() && bad->isInserted() && owner->isUpdated());
    QCOMPARE(owner->committedValue(QStringLiteral("name")), QVariant(QStringLiteral("stored")));
    QCOMPARE(owner->toManyCount(QStringLiteral("items")), 2);
    // A later save succeeds once the cause is gone.
    bad->setStoredValue(QStringLiteral("title"), QStringLiteral("fine"));
    QVERIFY(f.context->save(&error));
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Item\"")), 2);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\" WHERE name = 'pending'")), 1);
}

namespace {

constexpr int kBackgroundOwners = 1500; // enough for a save of its own thread

QList<Owner *> insertOwners(ManagedObjectContext *context, int count, const QString &prefix = QStringLiteral("owner"))
{
    QList<Owner *> owners;
    for (int i = 0; i < count; ++i) {
        auto *o = context->insert<Owner>();
        o->setName(QStringLiteral("%1 %2").arg(prefix).arg(i));
        owners << o;
    }
    return owners;
}

// A child process of this test that writes many objects with a background save and waits to
// be killed (or reports the end of the save).
int runBackgroundSaveChild(const QString &path)
{
    int argc = 1;
    char name[] = "child";
    char *argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    PersistentStoreCoordinator coordinator(testModel());
    if (coordinator.addSqliteStore(path))
        return 2;
    ManagedObjectContext context(&coordinator);
    insertOwners(&context, 20000, QStringLiteral("child"));
    context.saveInBackground([](bool saved, const StoreError &) {
        std::printf(saved ? "saved\n" : "failed\n");
        std::fflush(stdout);
        QCoreApplication::exit(saved ? 0 : 1);
    });
    std::printf("writing\n");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

void tst_ObjectStore::backgroundSaveWhileTheContextGoesOn()
{
    StoreFixture f;
    auto *stored = f.context->insert<Owner>();
    stored->setName(QStringLiteral("stored"));
    ManagedObject *tag = f.context->insertNewObject(QStringLiteral("Tag"));
    QVERIFY(f.context->save());

    const QList<Owner *> owners = insertOwners(f.context.get(), kBackgroundOwners);
    auto *item = f.context->insert<Item>();
    item->setToOne(QStringLiteral("owner"), owners.first());
    item->addToMany(QStringLiteral("tags"), tag);
    stored->setName(QStringLiteral("changed"));
    QSignalSpy saved(f.context.get(), &ManagedObjectContext::didSaveChanges);
    bool done = false, ok = false;
    f.context->saveInBackground([&](bool s, const StoreError &) {
        done = true;
        ok = s;
    });
    QVERIFY(!done); // written by a thread of its own

    // Meanwhile the context finds every object once, from memory and from the file as it was.
    QCOMPARE(f.context->countForFetch(FetchRequest(QStringLiteral("Owner"))), kBackgroundOwners + 1);
    QCOMPARE(f.context->executeFetch(FetchRequest(QStringLiteral("Owner"))).size(), kBackgroundOwners + 1);
    QCOMPARE(owners.first()->toManyCount(QStringLiteral("items")), 1);
    QVERIFY(owners.first()->isInserted() && stored->isUpdated());
    // Changes made now stay for the next save.
    owners.at(1)->setName(QStringLiteral("renamed"));
    stored->setStoredValue(QStringLiteral("count"), 99);
    auto *later = f.context->insert<Owner>();

    HX_TRY_VERIFY(done, 60000);
    QVERIFY(ok);
    QCOMPARE(saved.count(), 1);
    const auto changes = saved.first().first().value<ChangeSet>();
    QCOMPARE(changes.inserted.size(), kBackgroundOwners + 1);
    QCOMPARE(changes.updated, (QSet<ObjectID> { stored->objectID(), tag->objectID() })); // the tag by its link
    QVERIFY(!owners.first()->hasChanges() && !item->hasChanges());
    QVERIFY(owners.at(1)->isUpdated());
    QCOMPARE(owners.at(1)->committedValue(QStringLiteral("name")), QVariant(QStringLiteral("owner 1")));
    QVERIFY(stored->isUpdated());
    QCOMPARE(stored->committedValue(QStringLiteral("name")), QVariant(QStringLiteral("changed")));
    QVERIFY(later->isInserted());
    QCOMPARE(owners.first()->hooks.last(), QStringLiteral("save"));
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), kBackgroundOwners + 1);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\" WHERE name = 'changed' AND count = 7")), 1);
    QCOMPARE(f.context->countForFetch(FetchRequest(QStringLiteral("Owner"))), kBackgroundOwners + 2);
    {
        auto [coordinator, context] = f.reopen();
        const QList<ManagedObject *> items = context->executeFetch(FetchRequest(QStringLiteral("Item")));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first()->toManyCount(QStringLiteral("tags")), 1);
        QCOMPARE(items.first()->toOne(QStringLiteral("owner"))->objectID(), owners.first()->objectID());
    }

    QVERIFY(f.context->save());
    QVERIFY(!f.context->hasChanges());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), kBackgroundOwners + 2);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\" WHERE name = 'renamed'")), 1);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\" WHERE count = 99")), 1);
}

void tst_ObjectStore::backgroundSaveWaitedForOrFailed()
{
    StoreFixture f;
    // A deletion waits for the running save, then stays pending.
    QList<Owner *> owners = insertOwners(f.context.get(), kBackgroundOwners);
    bool done = false;
    f.context->saveInBackground([&](bool saved, const StoreError &) { done = saved; });
    f.context->deleteObject(owners.first());
    QVERIFY(done);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), kBackgroundOwners);
    QVERIFY(owners.first()->isDeleted());
    QVERIFY(f.context->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), kBackgroundOwners - 1);

    // A refused row fails the whole save: the file keeps its state, the context its changes.
    QVERIFY(rawExec(f.path,
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Item\" WHEN NEW.title = 'bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    owners = insertOwners(f.context.get(), kBackgroundOwners, QStringLiteral("more"));
    auto *bad = f.context->insert<Item>();
    bad->setStoredValue(QStringLiteral("title"), QStringLiteral("bad"));
    QSignalSpy saved(f.context.get(), &ManagedObjectContext::didSaveChanges);
    bool failed = false;
    StoreError error;
    f.context->saveInBackground([&](bool s, const StoreError &e) {
        failed = !s;
        error = e;
    });
    HX_TRY_VERIFY(failed, 60000);
    QCOMPARE(error.code, StoreError::SaveFailed);
    QVERIFY(error.message.contains(QLatin1String("refused")));
    QCOMPARE(saved.count(), 0);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), kBackgroundOwners - 1);
    QVERIFY(owners.first()->isInserted() && bad->isInserted());
    bad->setStoredValue(QStringLiteral("title"), QStringLiteral("fine"));
    QVERIFY(f.context->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), 2 * kBackgroundOwners - 1);
}

void tst_ObjectStore::backgroundSaveThenFetchesByKey()
{
    // The look-ups of pending objects by name are emptied after the save (freed from the
    // event loop, a slice at a time) while new pending objects are looked up again.
    StoreFixture f;
    const auto byName = [&](const QString &name) {
        FetchRequest r(QStringLiteral("Owner"));
        r.filter = std::make_shared<KeyPathFilter>(QStringLiteral("name"), KeyPathFilter::Equals, name);
        return f.context->executeFetch(r).size();
    };
    insertOwners(f.context.get(), 2 * kBackgroundOwners);
    QCOMPARE(byName(QStringLiteral("owner 5")), 1);
    bool done = false, ok = false;
    f.context->saveInBackground([&](bool s, const StoreError &) {
        done = true;
        ok = s;
    });
    HX_TRY_VERIFY(done, 60000);
    QVERIFY(ok && !f.context->hasChanges());
    f.context->insert<Owner>()->setName(QStringLiteral("owner 5"));
    QCOMPARE(byName(QStringLiteral("owner 5")), 2);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(byName(QStringLiteral("owner 5")), 2);
    QCOMPARE(byName(QStringLiteral("owner 7")), 1);
    QVERIFY(f.context->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\" WHERE name = 'owner 5'")), 2);
}

void tst_ObjectStore::backgroundSaveCommitsWhileTheContextReads()
{
    // The commit is not waited for: until the objects are marked saved, the context reads the
    // file as it was, so each pass finds every object once. Caught between the commit and the
    // marking, a save of another context on the same connection takes the outcome first.
    StoreFixture f;
    const int count = 4 * kBackgroundOwners;
    const QList<Owner *> owners = insertOwners(f.context.get(), count);
    bool done = false, ok = false;
    f.context->saveInBackground([&](bool s, const StoreError &) {
        done = true;
        ok = s;
    });
    ManagedObjectContext other(f.coordinator.get());
    bool caught = false;
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < hx::test::waitMs(60000)) {
        QCoreApplication::processEvents();
        if (done)
            break;
        QCOMPARE(f.context->countForFetch(FetchRequest(QStringLiteral("Owner"))), count);
        QCOMPARE(f.context->executeFetch(FetchRequest(QStringLiteral("Owner"))).size(), count);
        QVERIFY(owners.last()->isInserted());
        if (rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")) == count) {
            caught = true;
            other.insert<Owner>()->setName(QStringLiteral("other"));
            QVERIFY(other.save());
            QVERIFY(done);
        }
    }
    QVERIFY(done && ok);
    if (!caught)
        qInfo("the pass between the commit and the marking was not caught");
    QVERIFY(!f.context->hasChanges() && !owners.last()->hasChanges());
    const int stored = count + (caught ? 1 : 0);
    QCOMPARE(f.context->countForFetch(FetchRequest(QStringLiteral("Owner"))), stored);
    QCOMPARE(f.context->executeFetch(FetchRequest(QStringLiteral("Owner"))).size(), stored);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), stored);
    f.context->insert<Owner>();
    QVERIFY(f.context->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), stored + 1);
}

void tst_ObjectStore::backgroundSaveTakesObjectsChangedMeanwhile()
{
    // The values are taken a slice at a time while the context goes on; an object changed
    // before its turn is taken first, so the save writes every object as it was at its start
    // and the changes stay pending. Fetches meanwhile find every object once.
    StoreFixture f;
    const int count = 8 * kBackgroundOwners;
    const QList<Owner *> owners = insertOwners(f.context.get(), count);
    // One-to-one: both sides hold a column.
    ManagedObject *profile = f.context->insertNewObject(QStringLiteral("Profile"));
    profile->setToOne(QStringLiteral("owner"), owners.first());
    bool done = false, ok = false;
    f.context->saveInBackground([&](bool s, const StoreError &) {
        done = true;
        ok = s;
    });
    profile->setToOne(QStringLiteral("owner"), owners.last());
    QElapsedTimer waited;
    waited.start();
    int renamed = 0;
    while (!done && waited.elapsed() < hx::test::waitMs(60000)) {
        for (int i = 0; i < 50 && renamed < count; ++i) {
            Owner *o = owners.at(count - 1 - renamed++);
            // Through the setter and straight to the stored value, as entities' own setters do.
            if (renamed % 2)
                o->setName(QStringLiteral("renamed"));
            else
                o->setPrimitiveValue(QStringLiteral("name"), QStringLiteral("renamed"));
        }
        QCOMPARE(f.context->countForFetch(FetchRequest(QStringLiteral("Owner"))), count);
        QCoreApplication::processEvents();
    }
    QVERIFY(done && ok);
    for (int i = 0; i < count; ++i) {
        Owner *o = owners.at(i);
        QVERIFY(!o->isInserted());
        QCOMPARE(o->committedValue(QStringLiteral("name")), QVariant(QStringLiteral("owner %1").arg(i)));
        QCOMPARE(o->hasChanges(), i >= count - renamed || i == 0);
    }
    QVERIFY(profile->hasChanges());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\" WHERE name = 'renamed'")), 0);
    const qint64 first = owners.first()->objectID().row, last = owners.last()->objectID().row;
    const qint64 profileRow = profile->objectID().row;
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT owner_id FROM \"Profile\"")), first);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT profile_id FROM \"Owner\" WHERE id = %1").arg(first)), profileRow);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(profile_id) FROM \"Owner\"")), 1);
    QVERIFY(f.context->save());
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\" WHERE name = 'renamed'")), renamed);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT owner_id FROM \"Profile\"")), last);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT profile_id FROM \"Owner\" WHERE id = %1").arg(last)), profileRow);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(profile_id) FROM \"Owner\"")), 1);
}

void tst_ObjectStore::backgroundSaveCutShortWhileTakingValues_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("a save") << "save";
    QTest::newRow("a second background save") << "background";
    QTest::newRow("the context goes (quit)") << "destroy";
}

void tst_ObjectStore::backgroundSaveCutShortWhileTakingValues()
{
    // Whatever comes before the last slice is taken finishes the save first (the context's
    // end too), and a save then writes the changes made since.
    QFETCH(QString, then);
    StoreFixture f;
    const int count = 8 * kBackgroundOwners;
    const QList<Owner *> owners = insertOwners(f.context.get(), count);
    int saved = 0;
    f.context->saveInBackground([&](bool s, const StoreError &) { saved += s ? 1 : 0; });
    const bool quit = then == QLatin1String("destroy");
    if (!quit)
        owners.last()->setName(QStringLiteral("renamed"));
    if (then == QLatin1String("save")) {
        QVERIFY(f.context->save());
    } else if (then == QLatin1String("background")) {
        f.context->saveInBackground([&](bool s, const StoreError &) { saved += s ? 1 : 0; });
    } else {
        f.context.reset();
    }
    QCOMPARE(saved, then == QLatin1String("background") ? 2 : 1);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), count);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\" WHERE name = 'renamed'")), quit ? 0 : 1);
    QVERIFY(quit || !f.context->hasChanges());
}

void tst_ObjectStore::backgroundSaveKilledLeavesOldOrNewState()
{
    // The child is killed at a few moments of its save, the last time not at all.
    for (int delayMs : { 0, 20, 80, 250, -1 }) {
        StoreFixture f;
        f.context->insert<Owner>();
        QVERIFY(f.context->save());
        f.context.reset();
        f.coordinator.reset();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HX_STORE_CHILD"), f.path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(hx::test::waitMs(10000)));
        QByteArray out;
        while (!out.contains("writing") && child.waitForReadyRead(hx::test::waitMs(60000)))
            out += child.readAllStandardOutput();
        QVERIFY2(out.contains("writing"), child.readAllStandardError().constData());
        if (delayMs >= 0) {
            QTest::qSleep(delayMs);
            signalProcess(child, SIGKILL);
        }
        QVERIFY(child.waitForFinished(hx::test::waitMs(60000)));
        const qint64 owners = rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\""));
        QVERIFY2(owners == 1 || owners == 20001, qPrintable(QString::number(owners)));
        if (delayMs < 0)
            QCOMPARE(owners, 20001);
        QVERIFY(!f.open()); // checked (no clean close) and whole
        QCOMPARE(f.context->countForFetch(FetchRequest(QStringLiteral("Owner"))), int(owners));
    }
}

namespace {

qint64 threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Watches the event loop of this thread beside a context: a timer due at every turn of the
// loop, and each piece of work the context queued for itself (a MetaCall event), with the CPU
// time the thread spent on it, which load on the machine does not stretch.
class EventLoopProbe : public QObject
{
public:
    explicit EventLoopProbe(QObject *context)
    {
        context->installEventFilter(this);
        m_turns.setInterval(0);
        QObject::connect(&m_turns, &QTimer::timeout, this, [this] { ++m_turnCount; });
    }
    // Starts the timer and returns once it has fired (bounded).
    bool start()
    {
        m_turns.start();
        QElapsedTimer waited;
        waited.start();
        while (m_turnCount == 0 && waited.elapsed() < hx::test::waitMs(60000))
            QCoreApplication::processEvents();
        return m_turnCount > 0;
    }
    void stop() { m_turns.stop(); }

    QList<qint64> piecesNs; // while watching
    int backToBack = 0; // pieces that ran with no turn of the loop since the one before

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MetaCall || !m_turns.isActive())
            return false;
        if (!piecesNs.isEmpty() && m_turnCount == m_turnsAtPiece)
            ++backToBack;
        const qint64 before = threadCpuNs();
        watched->event(event); // delivered here, to be measured
        piecesNs << threadCpuNs() - before;
        m_turnsAtPiece = m_turnCount;
        return true;
    }

private:
    QTimer m_turns;
    int m_turnCount = 0;
    int m_turnsAtPiece = 0;
};

} // namespace

void tst_ObjectStore::backgroundSaveLetsTheEventLoopTurn()
{
    // A save of 16,000 objects takes their values a slice at a time on the context's thread:
    // the loop turns between two slices, and none holds it for long. Watched up to the save's
    // outcome (the writer's answer, which comes in a piece of its own).
    StoreFixture f;
    constexpr int count = 16000;
    insertOwners(f.context.get(), count);
    EventLoopProbe probe(f.context.get());
    QVERIFY(probe.start());
    QEventLoop loop;
    bool done = false, ok = false;
    const qint64 before = threadCpuNs();
    f.context->saveInBackground([&](bool s, const StoreError &) {
        done = true;
        ok = s;
        probe.stop();
        loop.quit();
    });
    QList<qint64> slicesNs { threadCpuNs() - before };
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    probe.stop();
    QVERIFY(done && ok);
    QCOMPARE(rawCount(f.path, QStringLiteral("SELECT COUNT(*) FROM \"Owner\"")), count);
    QVERIFY(!probe.piecesNs.isEmpty());
    slicesNs += probe.piecesNs.mid(0, probe.piecesNs.size() - 1); // the last one took the outcome
    const qint64 longest = *std::max_element(slicesNs.cbegin(), slicesNs.cend());
    const qint64 all = std::accumulate(slicesNs.cbegin(), slicesNs.cend(), qint64(0));
    qInfo("%d slices, %.1f ms of CPU time in all, the longest %.1f ms", int(slicesNs.size()), all / 1e6, longest / 1e6);
    QCOMPARE(probe.backToBack, 0);
    // Slices of a few milliseconds; taking every value at once would hold the loop for all of it
    // (several times this bound in a debug build; a fast build may take them all in less).
    constexpr qint64 kLongSliceNs = 20'000'000;
    QVERIFY2(longest < kLongSliceNs || longest <= all / 2,
        qPrintable(QStringLiteral("%1 of %2 ms").arg(longest / 1e6).arg(all / 1e6)));
}

void tst_ObjectStore::fetchFiltersSortsAndLimits()
{
    StoreFixture f;
    const QStringList ips { QStringLiteral("10.0.0.10"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.100"),
        QStringLiteral("10.0.0.1"), QStringLiteral("192.168.1.2"), QStringLiteral("10.0.1.0") };
    const QStringList nameList { QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("alpha2"),
        QStringLiteral("Gamma"), QStringLiteral("delta"), QStringLiteral("ALPHA") };
    for (int i = 0; i < ips.size(); ++i) {
        auto *o = f.context->insert<Owner>();
        o->setName(nameList.at(i));
        o->setStoredValue(QStringLiteral("ip"), ips.at(i));
        o->setStoredValue(QStringLiteral("count"), i % 3);
    }
    QVERIFY(f.context->save());
    auto [c2, ctx] = f.reopen();

    FetchRequest byIp(QStringLiteral("Owner"));
    byIp.sortDescriptors = { { QStringLiteral("ip"), true, SortDescriptor::LocalizedStandard } };
    QCOMPARE(names(ctx->executeFetch(byIp), QStringLiteral("ip")),
        (QStringList { QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.10"),
            QStringLiteral("10.0.0.100"), QStringLiteral("10.0.1.0"), QStringLiteral("192.168.1.2") }));
    byIp.sortDescriptors[0].comparison = SortDescriptor::Default; // code points
    QCOMPARE(names(ctx->executeFetch(byIp), QStringLiteral("ip")).first(), QStringLiteral("10.0.0.1"));
    QCOMPARE(names(ctx->executeFetch(byIp), QStringLiteral("ip")).at(1), QStringLiteral("10.0.0.10"));

    FetchRequest byName(QStringLiteral("Owner"));
    byName.sortDescriptors = { { QStringLiteral("count"), false, SortDescriptor::Default },
        { QStringLiteral("name"), true, SortDescriptor::CaseInsensitive } };
    QCOMPARE(names(ctx->executeFetch(byName)),
        (QStringList { QStringLiteral("ALPHA"), QStringLiteral("alpha2"), QStringLiteral("Alpha"),
            QStringLiteral("delta"), QStringLiteral("beta"), QStringLiteral("Gamma") }));
    byName.fetchLimit = 2;
    QCOMPARE(ctx->executeFetch(byName).size(), 2);

    // Filter with and without an SQL pre-filter; pending changes count, deleted objects do not.
    for (bool sql : { true, false }) {
        auto [c3, ctx3] = f.reopen();
        FetchRequest r(QStringLiteral("Owner"));
        r.filter = std::make_shared<NamePrefixFilter>(QStringLiteral("alpha"), sql);
        r.sortDescriptors = { { QStringLiteral("name"), true, SortDescriptor::Default } };
        QCOMPARE(names(ctx3->executeFetch(r)), QStringList { QStringLiteral("alpha2") });
        auto *fresh = ctx3->insert<Owner>();
        fresh->setName(QStringLiteral("alpha0"));
        FetchRequest gammaReq(QStringLiteral("Owner"));
        gammaReq.filter = std::make_shared<NamePrefixFilter>(QStringLiteral("Gamma"), sql);
        Owner *gamma = ctx3->fetch<Owner>(gammaReq).value(0);
        QVERIFY(gamma);
        gamma->setName(QStringLiteral("alphabet")); // stored row does not match, the object does
        const QList<ManagedObject *> before = ctx3->executeFetch(r);
        QCOMPARE(names(before),
            (QStringList { QStringLiteral("alpha0"), QStringLiteral("alpha2"), QStringLiteral("alphabet") }));
        ctx3->deleteObject(before.at(1));
        QCOMPARE(names(ctx3->executeFetch(r)), (QStringList { QStringLiteral("alpha0"), QStringLiteral("alphabet") }));
        QCOMPARE(ctx3->countForFetch(r), 2);
        QCOMPARE(ctx3->countForFetch(FetchRequest(QStringLiteral("Owner"))), 6);
    }
    StoreError error;
    QVERIFY(ctx->executeFetch(FetchRequest(QStringLiteral("Nope")), &error).isEmpty());
    QCOMPARE(error.code, StoreError::FetchFailed);
}

void tst_ObjectStore::schemaVersionsAndMigration()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Halvexo.sqlite"));
    {
        ManagedObjectModel v1(1);
        v1.addEntity(
            plainEntity(QStringLiteral("Owner"), { { QStringLiteral("name"), AttributeType::String, {}, false } }, {}));
        PersistentStoreCoordinator c(v1);
        QVERIFY(!c.addSqliteStore(path));
        ManagedObjectContext ctx(&c);
        ctx.insertNewObject(QStringLiteral("Owner"))->setStoredValue(QStringLiteral("name"), QStringLiteral("old"));
        QVERIFY(ctx.save());
    }
    QCOMPARE(rawCount(path, QStringLiteral("PRAGMA user_version")), 1);
    // Version 3: new attribute with a default (additive), a new entity, and a step from 1.
    {
        PersistentStoreCoordinator c(testModel(3));
        bool ran = false;
        c.addMigration(1, 3, [&](QSqlDatabase &db) {
            ran = true;
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("UPDATE \"Owner\" SET \"ip\" = 'migrated'")))
                return StoreError(StoreError::MigrationFailed, q.lastError().text());
            return StoreError();
        });
        QVERIFY(!c.addSqliteStore(path));
        QVERIFY(ran);
        ManagedObjectContext ctx(&c);
        const QList<Owner *> owners = ctx.fetch<Owner>(FetchRequest());
        QCOMPARE(owners.size(), 1);
        QCOMPARE(owners[0]->name(), QStringLiteral("old"));
        QCOMPARE(owners[0]->valueForKey(QStringLiteral("ip")).toString(), QStringLiteral("migrated"));
        QCOMPARE(owners[0]->valueForKey(QStringLiteral("count")), QVariant(qlonglong(7))); // default for old rows
        ctx.insertNewObject(QStringLiteral("Tag"));
        QVERIFY(ctx.save());
    }
    QCOMPARE(rawCount(path, QStringLiteral("PRAGMA user_version")), 3);
    // A failing step leaves the file as it was.
    {
        rawExec(path, QStringLiteral("PRAGMA user_version=2"));
        const QByteArray before = fileHash(path);
        PersistentStoreCoordinator c(testModel(3));
        c.addMigration(
            2, 3, [](QSqlDatabase &) { return StoreError(StoreError::MigrationFailed, QStringLiteral("no")); });
        const StoreError e = c.addSqliteStore(path);
        QCOMPARE(e.code, StoreError::MigrationFailed);
        QCOMPARE(rawCount(path, QStringLiteral("PRAGMA user_version")), 2);
        Q_UNUSED(before);
    }
    // An older application refuses the newer file.
    PersistentStoreCoordinator older(testModel(2));
    rawExec(path, QStringLiteral("PRAGMA user_version=3"));
    QCOMPARE(older.addSqliteStore(path).code, StoreError::NewerSchema);
}

void tst_ObjectStore::refreshAndNoStore()
{
    StoreFixture f;
    auto *owner = f.context->insert<Owner>();
    owner->setName(QStringLiteral("one"));
    QVERIFY(f.context->save());
    QVERIFY(rawExec(f.path, QStringLiteral("UPDATE \"Owner\" SET name = 'two', count = 5")));
    owner->setStoredValue(QStringLiteral("count"), 1);
    f.context->refreshObject(owner, true); // keeps the unsaved count
    QCOMPARE(owner->name(), QStringLiteral("two"));
    QCOMPARE(owner->valueForKey(QStringLiteral("count")), QVariant(qlonglong(1)));
    QCOMPARE(owner->committedValue(QStringLiteral("count")), QVariant(qlonglong(5)));
    f.context->refreshObject(owner, false);
    QCOMPARE(owner->valueForKey(QStringLiteral("count")), QVariant(qlonglong(5)));
    QVERIFY(!owner->hasChanges());
    QVERIFY(rawExec(f.path, QStringLiteral("DELETE FROM \"Owner\"")));
    f.context->refreshObject(owner, false);
    QVERIFY(owner->isDeleted());

    ManagedObjectContext none(nullptr);
    QVERIFY(!none.insertNewObject(QStringLiteral("Owner")));
    StoreError error;
    QVERIFY(none.executeFetch(FetchRequest(QStringLiteral("Owner")), &error).isEmpty());
    QCOMPARE(error.code, StoreError::NoStore);
    QVERIFY(none.save());
}

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty("HX_STORE_CHILD"))
        return runBackgroundSaveChild(qEnvironmentVariable("HX_STORE_CHILD"));
    QCoreApplication app(argc, argv);
    tst_ObjectStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ObjectStore.moc"
