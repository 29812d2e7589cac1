#include "HXArrayController.h"

#include "model/store/ManagedObject.h"
#include "model/store/SqlSortOrder.h"
#include "platform/kvc/KeyValueCoding.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

HXArrayController::HXArrayController(QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_content(new ObjectListModel(this))
{
    // The caches go before the proxy sees a change (connections run in order).
    // The proxy sorts by column 0: the rows whose change reaches it are re-sorted by keys read
    // anew, for all of them at once before the first run of them is reported.
    connect(m_content, &ObjectListModel::aboutToReportChanges, this,
        [this](const QList<int> &rows, const QList<int> &otherRows) {
            if (m_sortDescriptors.isEmpty() || rows.isEmpty())
                return;
            QList<ManagedObject *> changed;
            changed.reserve(rows.size());
            for (int r : rows)
                if (ManagedObject *object = m_content->objectAt(r)) {
                    dropCaches(object);
                    changed << object;
                }
            makeSortKeys(changed);
            m_keysReadForChange = QSet<const ManagedObject *>(changed.cbegin(), changed.cend());
            beginQuietBurst(rows, otherRows);
        });
    connect(m_content, &ObjectListModel::changesReported, this, [this] {
        m_keysReadForChange.clear();
        // The views hear of the burst's re-sorted rows once.
        if (std::exchange(m_quietBurst, false)) {
            blockSignals(false);
            Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        }
    });
    connect(m_content, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        const bool searchShown = m_shownFilter && !m_shownNeedle.isEmpty();
        QList<ManagedObject *> unread;
        for (int r = from.row(); r <= to.row(); ++r) {
            ManagedObject *object = m_content->objectAt(r);
            if (!m_keysReadForChange.contains(object))
                dropCaches(object);
            // Matched again when next asked.
            for (std::vector<qint8> *answers : { &m_shownMatches, &m_pendingMatches })
                if (size_t(r) < answers->size())
                    (*answers)[size_t(r)] = -1;
            if (searchShown && object && !m_folded.contains(object))
                unread << object;
        }
        // The shown search matches the changed rows next (the proxy filters them): their texts
        // are read together here, not a row at a time.
        if (!unread.isEmpty())
            readSearchTexts(unread);
    });
    connect(
        m_content, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
            for (int r = first; r <= last; ++r)
                dropCaches(m_content->objectAt(r));
        });
    for (auto signal : { &QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved })
        connect(m_content, signal, this, &HXArrayController::rowsWillChange);
    connect(m_content, &QAbstractItemModel::rowsAboutToBeMoved, this, &HXArrayController::rowsWillChange);
    connect(m_content, &QAbstractItemModel::layoutAboutToBeChanged, this, &HXArrayController::rowsWillChange);
    connect(m_content, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        rowsWillChange();
        m_records.clear();
        m_folded.clear();
        m_sortKeys.clear();
    });
    setDynamicSortFilter(true);
    setSourceModel(m_content);
    m_selection = new QItemSelectionModel(this, this);

    connect(m_selection, &QItemSelectionModel::selectionChanged, this, &HXArrayController::selectionChanged);
    connect(m_content, &QAbstractItemModel::rowsInserted, this, &HXArrayController::contentChanged);
    connect(m_content, &QAbstractItemModel::rowsRemoved, this, &HXArrayController::contentChanged);
    connect(m_content, &QAbstractItemModel::modelReset, this, &HXArrayController::contentChanged);
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(this, signal, this, &HXArrayController::arrangedObjectsChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &HXArrayController::arrangedObjectsChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &HXArrayController::arrangedObjectsChanged);
    // A removed or reset row may take the selection with it.
    connect(this, &QAbstractItemModel::modelReset, this, &HXArrayController::selectionChanged);
}

// ---- content ----------------------------------------------------------------------------

void HXArrayController::bindContent(ManagedObject *owner, const QString &key)
{
    disconnect(m_ownerConnection);
    m_owner = owner;
    m_ownerKey = key;
    m_updatePending = false;
    if (owner) {
        m_content->setContext(owner->managedObjectContext());
        m_ownerConnection = connect(owner, &ManagedObject::valueChanged, this, [this](const QString &changed) {
            if (changed == m_ownerKey)
                scheduleContentUpdate();
        });
    }
    m_content->setObjects(ownerContent(), true);
    rankRows();
}

void HXArrayController::setContent(const QList<ManagedObject *> &objects)
{
    disconnect(m_ownerConnection);
    m_owner = nullptr;
    m_ownerKey.clear();
    m_updatePending = false;
    if (!objects.isEmpty())
        m_content->setContext(objects.first()->managedObjectContext());
    m_content->setObjects(objects, true);
    rankRows();
}

ManagedObject *HXArrayController::contentOwner() const
{
    return m_owner;
}

QList<ManagedObject *> HXArrayController::content() const
{
    return m_content->objects();
}

QList<ManagedObject *> HXArrayController::ownerContent() const
{
    QList<ManagedObject *> out;
    if (!m_owner || m_owner->isDeleted())
        return out;
    const QVariant value = m_owner->value(m_ownerKey);
    const QVariantList list = value.toList();
    out.reserve(list.size());
    for (const QVariant &v : list) {
        if (auto *o = qobject_cast<ManagedObject *>(kvc::objectFrom(v)); o && !o->isDeleted())
            out << o;
    }
    return out;
}

void HXArrayController::scheduleContentUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QMetaObject::invokeMethod(this, &HXArrayController::processPendingChanges, Qt::QueuedConnection);
}

void HXArrayController::processPendingChanges()
{
    m_content->processPendingChanges();
    if (!m_updatePending)
        return;
    m_updatePending = false;
    m_content->setObjects(ownerContent());
}

// ---- arrangement ------------------------------------------------------------------------

namespace {

// The keys and the text of a search predicate: (k1 CONTAINS[c] t) OR (k2 CONTAINS[c] t) ...
bool searchShape(const Predicate &predicate, QStringList *keys, QString *needle)
{
    const QList<Predicate> parts
        = predicate.type() == Predicate::Type::Or ? predicate.subpredicates() : QList<Predicate> { predicate };
    for (const Predicate &p : parts) {
        if (p.type() != Predicate::Type::Comparison || p.operatorType() != Predicate::Operator::Contains
            || p.quantifier() != Predicate::Quantifier::Direct || p.options() != Predicate::CaseInsensitive
            || !p.leftExpression().isKeyPath() || !p.rightExpression().isConstant()
            || p.rightExpression().constantValue().typeId() != QMetaType::QString)
            return false;
        const QString key = p.leftExpression().relativeKeyPath();
        const QString text = p.rightExpression().constantValue().toString();
        if (key.isEmpty() || key.contains(QLatin1Char('.')) || key.contains(QLatin1Char('@')))
            return false;
        if (keys->isEmpty())
            *needle = text;
        else if (text != *needle)
            return false;
        *keys << key;
    }
    return !keys->isEmpty();
}

} // namespace

namespace {

// Stands before each kept search text; a searched text without it matches within one text.
constexpr char16_t kTextSeparator = u'\x1f';
// A list this short is searched in one go; a longer one reads the texts of this many rows at a
// time, in passes of the event loop.
constexpr size_t kSearchRowsAtOnce = 512;
constexpr qsizetype kSearchReadRows = 128;

// Appends the case-folded text; ASCII folds to lower case without a second string.
void appendFolded(QString &out, const QString &text)
{
    const qsizetype start = out.size();
    out.append(text);
    char16_t *c = reinterpret_cast<char16_t *>(out.data()) + start;
    for (char16_t *end = c + text.size(); c != end; ++c) {
        if (*c >= 0x80) {
            out.truncate(start);
            out.append(text.toCaseFolded());
            return;
        }
        if (char16_t(*c - u'A') < 26)
            *c += u'a' - u'A';
    }
}

} // namespace

void HXArrayController::setFilterPredicate(const std::optional<Predicate> &predicate)
{
    m_filter = predicate;
    QStringList recordKeys, searchKeys;
    QString needle;
    // An empty text, or one holding the separator, goes to the predicate.
    const bool search = m_filter && searchShape(*m_filter, &searchKeys, &needle) && !needle.isEmpty()
        && !needle.contains(QChar(kTextSeparator));
    if (!search && m_filter) {
        // A bare SELF reads the object itself, which a record cannot stand in for.
        bool plain = !m_filter->readsEvaluatedObject();
        m_filter->validateKeys([&](const QString &keyPath) {
            if (keyPath.contains(QLatin1Char('.')) || keyPath.contains(QLatin1Char('@')))
                plain = false;
            else if (!recordKeys.contains(keyPath))
                recordKeys << keyPath;
            return true;
        });
        if (!plain)
            recordKeys.clear();
    }
    // Cached values stay while the next predicate reads the same keys (typing a search).
    if (recordKeys != m_recordKeys) {
        m_recordKeys = recordKeys;
        m_records.clear();
    }
    if (search) {
        QString folded;
        appendFolded(folded, needle);
        if (searchKeys != m_searchKeys) {
            m_searchKeys = searchKeys;
            m_folded.clear();
        }
        m_searchNeedle = folded;
        // Matched from the first row on; what is shown stays until every row is (at once for
        // a short list).
        m_pendingMatches.clear();
        m_pendingRow = 0;
        m_searchPending = true;
        // A long list is matched from the next pass of the event loop on: the key's own event
        // ends first.
        if (size_t(m_content->rowCount()) <= kSearchRowsAtOnce)
            matchPass();
        else
            schedulePass();
    } else {
        m_searchNeedle.clear();
        m_searchPending = false;
        showFilter();
    }
}

void HXArrayController::beginQuietBurst(const QList<int> &rows, const QList<int> &otherRows)
{
    // The proxy re-sorts each run of changed rows apart, each told to the views as a change of
    // layout; a burst of many runs (pings merged at once) is told as one. Rows that a change
    // shows or hides are told one by one, as the proxy tells them.
    bool runs = false;
    for (qsizetype i = 1; i < rows.size() && !runs; ++i)
        runs = rows.at(i) != rows.at(i - 1) + 1;
    if (!runs)
        return;
    if (m_shownFilter) {
        QList<ManagedObject *> changed;
        for (const QList<int> *list : { &rows, &otherRows })
            for (int r : *list)
                if (ManagedObject *object = m_content->objectAt(r)) {
                    // Dropped here, not again when the row's change is reported.
                    if (!m_keysReadForChange.contains(object)) {
                        dropCaches(object);
                        m_keysReadForChange.insert(object);
                    }
                    changed << object;
                    if (size_t(r) < m_shownMatches.size())
                        m_shownMatches[size_t(r)] = -1;
                }
        if (!m_shownNeedle.isEmpty())
            readSearchTexts(changed);
        for (const QList<int> *list : { &rows, &otherRows })
            for (int r : *list)
                if (filterAcceptsRow(r, {}) != mapFromSource(m_content->index(r, 0)).isValid())
                    return;
    }
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    blockSignals(true);
    m_quietBurst = true;
}

void HXArrayController::rowsWillChange()
{
    ++m_rowsGeneration;
    forgetRowKeys();
    m_shownMatches.clear();
    // A search under way matches the rows again as they then are; their texts stay.
    m_pendingMatches.clear();
    m_pendingRow = 0;
    if (m_searchPending)
        schedulePass();
}

void HXArrayController::matchPass()
{
    m_passScheduled = false;
    if (!m_searchPending || !m_filter)
        return;
    QElapsedTimer pass;
    pass.start();
    const QList<ManagedObject *> objects = m_content->objects();
    const size_t rows = size_t(objects.size());
    if (m_pendingMatches.size() != rows) {
        m_pendingMatches.assign(rows, -1);
        m_pendingRow = 0;
    }
    // A text that holds the one shown can only match rows that matched it.
    const bool narrows
        = !m_shownNeedle.isEmpty() && m_shownMatches.size() == rows && m_searchNeedle.contains(m_shownNeedle);
    const quint64 generation = m_rowsGeneration;
    // A short list is matched at once, in the call that set the text.
    const bool atOnce = rows <= kSearchRowsAtOnce;
    while (size_t(m_pendingRow) < rows && (atOnce || pass.elapsed() < kSearchPassMs)) {
        // The next rows, of which a few have no texts yet: those are read together.
        QList<ManagedObject *> unread;
        qsizetype end = m_pendingRow;
        for (; size_t(end) < rows && unread.size() < kSearchReadRows; ++end)
            if (ManagedObject *object = objects.at(end);
                object && !(narrows && m_shownMatches[size_t(end)] == 0) && !m_folded.contains(object))
                unread << object;
        if (!unread.isEmpty())
            readSearchTexts(unread);
        // Reading may have changed the rows: matched again from the first.
        if (generation != m_rowsGeneration)
            break;
        for (qsizetype r = m_pendingRow; r < end; ++r) {
            ManagedObject *object = objects.at(r);
            m_pendingMatches[size_t(r)] = !object || (narrows && m_shownMatches[size_t(r)] == 0)
                ? 0
                : qint8(matches(object, m_searchNeedle, *m_filter));
        }
        m_pendingRow = end;
    }
    if (generation == m_rowsGeneration && size_t(m_pendingRow) >= rows) {
        showFilter();
        return;
    }
    schedulePass();
}

void HXArrayController::schedulePass()
{
    if (std::exchange(m_passScheduled, true))
        return;
    // A timer of no delay, not a posted call: the window's input and painting come between
    // two passes, not only after the next one.
    if (!m_passTimer) {
        m_passTimer = new QTimer(this);
        m_passTimer->setSingleShot(true);
        m_passTimer->setInterval(0);
        connect(m_passTimer, &QTimer::timeout, this, &HXArrayController::matchPass);
    }
    m_passTimer->start();
}

void HXArrayController::showFilter()
{
    m_shownFilter = m_filter;
    if (m_searchPending) {
        m_shownNeedle = m_searchNeedle;
        m_shownMatches = std::move(m_pendingMatches);
        m_pendingMatches = {};
        m_searchPending = false;
    } else {
        m_shownNeedle.clear();
        m_shownMatches.clear();
    }
    // Rows that changed while the text was matched lost their answers: their texts are read
    // together before the rows are filtered, not a row at a time.
    if (!m_shownNeedle.isEmpty()) {
        const QList<ManagedObject *> &objects = m_content->objects();
        QList<ManagedObject *> unread;
        for (qsizetype r = 0; r < objects.size(); ++r)
            if (ManagedObject *object = objects.at(r); object
                && (size_t(r) >= m_shownMatches.size() || m_shownMatches[size_t(r)] < 0) && !m_folded.contains(object))
                unread << object;
        if (!unread.isEmpty())
            readSearchTexts(unread);
    }
    // Rows that leave or come back in many places would each move every row after them (a run of
    // rows at a time, each run told to the views): the rows are filtered and sorted afresh at
    // once, each in one comparison of keys read before.
    if (!m_sortDescriptors.isEmpty() && m_rowKeys.size() != size_t(m_content->rowCount()))
        indexRowKeys();
    invalidate();
    rankRows();
}

void HXArrayController::registerSortPreparer(const QString &keyPath, SortPreparer preparer)
{
    m_sortPreparers.insert(keyPath, std::move(preparer));
}

void HXArrayController::registerSortKeyReader(const QString &keyPath, SortKeyReader reader)
{
    m_sortKeyReaders.insert(keyPath, std::move(reader));
}

void HXArrayController::setSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    m_sortDescriptors = descriptors;
    m_epochMsecs = {};
    forgetRowKeys();
    m_sortKeys.clear();
    QStringList keyPaths;
    for (const SortDescriptor &d : descriptors)
        keyPaths << d.keyPath;
    m_content->setSortKeys(keyPaths);
    // Every row's key before the sort, so the comparisons only look them up.
    if (!descriptors.isEmpty()) {
        const QList<ManagedObject *> &objects = m_content->objects();
        makeSortKeys(objects);
        indexRowKeys();
    }
    if (descriptors.isEmpty()) {
        sort(-1);
        invalidate();
    } else {
        // The descriptors carry the direction; the proxy always sorts "ascending".
        invalidate();
        sort(0, Qt::AscendingOrder);
        rankRows();
    }
}

void HXArrayController::indexRowKeys()
{
    // Rows changed since lost their keys: read once for all of them.
    const QList<ManagedObject *> &objects = m_content->objects();
    QList<ManagedObject *> unkeyed;
    for (ManagedObject *object : objects)
        if (object && !m_sortKeys.contains(object))
            unkeyed << object;
    if (!unkeyed.isEmpty())
        makeSortKeys(unkeyed);
    // The comparisons of a sort find each key by its row.
    m_rowKeys.assign(size_t(objects.size()), nullptr);
    for (qsizetype row = 0; row < objects.size(); ++row) {
        ManagedObject *object = objects.at(row);
        if (!object)
            continue;
        const auto it = m_sortKeys.find(object);
        if (it == m_sortKeys.end()) {
            forgetRowKeys();
            return;
        }
        m_rowKeys[size_t(row)] = &it->second;
    }
}

void HXArrayController::forgetRowKeys() const
{
    m_rowKeys.clear();
    m_rowRanks.clear();
    m_staleRanks = 0;
}

void HXArrayController::forgetRowKey(const ManagedObject *object)
{
    if (m_rowKeys.empty() && m_rowRanks.empty())
        return;
    const size_t row = size_t(m_content->rowOf(object));
    if (row < m_rowKeys.size())
        m_rowKeys[row] = nullptr;
    if (row < m_rowRanks.size() && m_rowRanks[row] >= 0) {
        m_rowRanks[row] = -1;
        ++m_staleRanks;
    }
}

void HXArrayController::rankRows()
{
    // When every row is shown, the proxy has sorted them all by their keys: their places order
    // them while the keys hold, and a later sort (a search typed or cleared) compares those.
    // Any change of a row or a key forgets them with the keys.
    // Rows whose keys changed since are placed anew by the next sort of every row.
    const int rows = m_content->rowCount();
    if (m_sortDescriptors.isEmpty() || (!m_rowRanks.empty() && m_staleRanks == 0) || rows < 2)
        return;
    if (m_rowKeys.size() != size_t(rows))
        indexRowKeys();
    if (m_rowKeys.size() != size_t(rows) || rowCount() != rows)
        return;
    std::vector<int> ranks(size_t(rows), -1);
    for (int r = 0; r < rows; ++r) {
        const int source = mapToSource(index(r, 0)).row();
        if (source < 0 || source >= rows || ranks[size_t(source)] >= 0)
            return;
        ranks[size_t(source)] = r;
    }
    m_rowRanks = std::move(ranks);
    m_staleRanks = 0;
}

void HXArrayController::makeSortKeys(const QList<ManagedObject *> &objects)
{
    // The descriptors' preparers and readers read over all the objects at once.
    QSet<QString> prepared;
    for (const SortDescriptor &d : std::as_const(m_sortDescriptors)) {
        const auto preparer = m_sortPreparers.constFind(d.keyPath);
        if (preparer != m_sortPreparers.cend() && !prepared.contains(d.keyPath)) {
            prepared.insert(d.keyPath);
            (*preparer)(objects);
        }
        const auto reader = m_sortKeyReaders.constFind(d.keyPath);
        m_readKeys.push_back(
            reader != m_sortKeyReaders.cend() ? (*reader)(objects) : std::vector<std::optional<QVariant>>());
    }
    m_sortKeys.reserve(m_sortKeys.size() + size_t(objects.size()));
    for (qsizetype i = 0; i < objects.size(); ++i)
        if (ManagedObject *object = objects.at(i))
            sortKey(object, i);
    // Later keys are read from their objects, as they are then.
    m_readKeys.clear();
}

void HXArrayController::dropCaches(ManagedObject *object)
{
    if (!object)
        return;
    m_records.remove(object);
    m_folded.remove(object);
    forgetRowKey(object);
    m_sortKeys.erase(object);
}

bool HXArrayController::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (!m_shownFilter)
        return true;
    ManagedObject *object = m_content->objectAt(sourceRow);
    if (!object)
        return false;
    if (!m_shownNeedle.isEmpty()) {
        const size_t row = size_t(sourceRow);
        if (row < m_shownMatches.size() && m_shownMatches[row] >= 0)
            return m_shownMatches[row] != 0;
        const bool matched = matches(object, m_shownNeedle, *m_shownFilter);
        if (row < m_shownMatches.size())
            m_shownMatches[row] = qint8(matched);
        return matched;
    }
    if (m_recordKeys.isEmpty())
        return m_shownFilter->evaluate(kvc::objectValue(object));
    auto it = m_records.constFind(object);
    if (it == m_records.cend()) {
        QVariantMap record;
        for (const QString &key : m_recordKeys)
            record.insert(key, object->valueForKey(key));
        it = m_records.insert(object, record);
    }
    return m_shownFilter->evaluate(*it);
}

bool HXArrayController::matches(ManagedObject *object, const QString &needle, const Predicate &filter) const
{
    auto it = m_folded.constFind(object);
    if (it == m_folded.cend()) {
        readSearchTexts({ object });
        it = m_folded.constFind(object);
    }
    if (it == m_folded.cend() || it->evaluate)
        return filter.evaluate(kvc::objectValue(object));
    return it->texts.contains(needle);
}

void HXArrayController::readSearchTexts(const QList<ManagedObject *> &objects) const
{
    // The keys that are read for many objects at once: once for all of them.
    std::vector<std::vector<std::optional<QVariant>>> read(size_t(m_searchKeys.size()));
    for (qsizetype k = 0; k < m_searchKeys.size(); ++k) {
        const QString &keyPath = m_searchKeys.at(k);
        if (const auto preparer = m_sortPreparers.constFind(keyPath); preparer != m_sortPreparers.cend())
            (*preparer)(objects);
        if (const auto reader = m_sortKeyReaders.constFind(keyPath); reader != m_sortKeyReaders.cend())
            read[size_t(k)] = (*reader)(objects);
    }
    if (m_folded.isEmpty())
        m_folded.reserve(m_content->rowCount());
    for (qsizetype i = 0; i < objects.size(); ++i) {
        ManagedObject *object = objects.at(i);
        if (!object || m_folded.contains(object))
            continue;
        FoldedRecord record;
        for (qsizetype k = 0; k < m_searchKeys.size(); ++k) {
            const std::vector<std::optional<QVariant>> &values = read[size_t(k)];
            const QVariant v = size_t(i) < values.size() && values[size_t(i)] ? *values[size_t(i)]
                                                                              : object->valueForKey(m_searchKeys.at(k));
            if (kvc::isCollection(v)) {
                record.evaluate = true;
                record.texts.clear();
                break;
            }
            // No text, or an empty one, holds the (non-empty) needle.
            if (v.typeId() != QMetaType::QString)
                continue;
            const QString text = v.toString();
            if (text.isEmpty())
                continue;
            record.texts.append(QChar(kTextSeparator));
            appendFolded(record.texts, text);
        }
        m_folded.insert(object, std::move(record));
    }
}

const HXArrayController::SortKey &HXArrayController::sortKey(ManagedObject *object, qsizetype row) const
{
    if (const auto it = m_sortKeys.find(object); it != m_sortKeys.end())
        return it->second;
    SortKey key;
    for (qsizetype i = 0; i < m_sortDescriptors.size(); ++i) {
        const SortDescriptor &d = m_sortDescriptors.at(i);
        const std::vector<std::optional<QVariant>> *read
            = size_t(i) < m_readKeys.size() ? &m_readKeys[size_t(i)] : nullptr;
        // A plain key is asked of the object itself, without the key-path machinery.
        const bool plain = !d.keyPath.contains(QLatin1Char('.')) && !d.keyPath.startsWith(QLatin1Char('@'))
            && d.keyPath != QLatin1String("SELF");
        QVariant v;
        if (read && row >= 0 && size_t(row) < read->size() && (*read)[size_t(row)])
            v = *(*read)[size_t(row)];
        else
            v = plain ? object->valueForKey(d.keyPath) : object->value(d.keyPath);
        // Dates compare as their instants, converted once here rather than per comparison.
        if (v.typeId() == QMetaType::QDateTime) {
            const QDateTime date = v.toDateTime();
            v = date.isValid() ? QVariant(m_epochMsecs.of(date)) : QVariant();
        }
        SortValue &value = key.values.emplace_back();
        value.number = !v.isNull() && kvc::isNumber(v) ? v.toDouble() : qQNaN();
        if (d.comparison == SortDescriptor::LocalizedStandard && v.typeId() == QMetaType::QString)
            value.collated = std::make_shared<const CollatedText>(v.toString());
        value.value = std::move(v);
    }
    key.row = object->objectID().row;
    return m_sortKeys.insert_or_assign(object, std::move(key)).first->second;
}

bool HXArrayController::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    ManagedObject *a = m_content->objectAt(left.row());
    ManagedObject *b = m_content->objectAt(right.row());
    if (!a || !b)
        return left.row() < right.row();
    const size_t rowA = size_t(left.row()), rowB = size_t(right.row());
    if (rowA < m_rowRanks.size() && rowB < m_rowRanks.size() && m_rowRanks[rowA] >= 0 && m_rowRanks[rowB] >= 0)
        return m_rowRanks[rowA] < m_rowRanks[rowB];
    const SortKey *keyA = rowA < m_rowKeys.size() ? m_rowKeys[rowA] : nullptr;
    const SortKey *keyB = rowB < m_rowKeys.size() ? m_rowKeys[rowB] : nullptr;
    if (!keyA)
        keyA = &sortKey(a);
    if (!keyB)
        keyB = &sortKey(b);
    const SortKey &ka = *keyA;
    const SortKey &kb = *keyB;
    for (int i = 0; i < m_sortDescriptors.size(); ++i) {
        const SortDescriptor &d = m_sortDescriptors.at(i);
        const SortValue &va = ka.values[i], &vb = kb.values[i];
        // Numbers compare as doubles, here without a conversion per comparison.
        int c;
        if (!std::isnan(va.number) && !std::isnan(vb.number)) {
            c = va.number < vb.number ? -1 : va.number > vb.number ? 1 : 0;
            c = d.ascending ? c : -c;
        } else {
            c = compareForSort(d, va.value, vb.value, va.collated.get(), vb.collated.get());
        }
        if (c != 0)
            return c < 0;
    }
    return ka.row < kb.row;
}

QList<ManagedObject *> HXArrayController::arrangedObjects()
{
    processPendingChanges();
    QList<ManagedObject *> out;
    const int n = rowCount();
    out.reserve(n);
    for (int r = 0; r < n; ++r)
        out << arrangedObjectAt(r);
    return out;
}

ManagedObject *HXArrayController::arrangedObjectAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return m_content->objectAt(mapToSource(index(row, 0)).row());
}

int HXArrayController::arrangedIndexOfObject(const ManagedObject *object) const
{
    const int sourceRow = m_content->rowOf(object);
    if (sourceRow < 0)
        return -1;
    return mapFromSource(m_content->index(sourceRow, 0)).row();
}

// ---- selection --------------------------------------------------------------------------

QList<int> HXArrayController::selectionIndexes() const
{
    QList<int> rows;
    for (const QModelIndex &i : m_selection->selectedRows(0))
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<ManagedObject *> HXArrayController::selectedObjects() const
{
    QList<ManagedObject *> out;
    for (int row : selectionIndexes())
        if (ManagedObject *o = arrangedObjectAt(row))
            out << o;
    return out;
}

ManagedObject *HXArrayController::selectedObject() const
{
    const QList<ManagedObject *> selected = selectedObjects();
    return selected.isEmpty() ? nullptr : selected.first();
}

void HXArrayController::setSelectionIndexes(const QList<int> &rows)
{
    QItemSelection selection;
    const int lastColumn = columnCount() - 1;
    for (int row : rows)
        if (row >= 0 && row < rowCount())
            selection.select(index(row, 0), index(row, lastColumn));
    m_selection->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void HXArrayController::setSelectedObjects(const QList<ManagedObject *> &objects)
{
    QList<int> rows;
    for (ManagedObject *o : objects)
        if (int row = arrangedIndexOfObject(o); row >= 0)
            rows << row;
    setSelectionIndexes(rows);
}

// ---- context menus ----------------------------------------------------------------------

void HXArrayController::setTableView(QAbstractItemView *view)
{
    if (m_viewport)
        m_viewport->removeEventFilter(this);
    m_tableView = view;
    m_viewport = view ? view->viewport() : nullptr;
    m_clickedRow = -1;
    if (m_viewport)
        m_viewport->installEventFilter(this);
}

bool HXArrayController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::ContextMenu) && watched == m_viewport) {
        // Looked up by meta-object: the view may be on its way out.
        if (auto *view = qobject_cast<QAbstractItemView *>(m_viewport->parent())) {
            const QPoint pos = type == QEvent::MouseButtonPress
                ? static_cast<QMouseEvent *>(event)->position().toPoint()
                : static_cast<QContextMenuEvent *>(event)->pos();
            m_clickedRow = view->indexAt(pos).row();
        }
    }
    return QSortFilterProxyModel::eventFilter(watched, event);
}

ManagedObject *HXArrayController::clickedObject() const
{
    const int row = clickedRow();
    return row >= 0 && row < rowCount() ? arrangedObjectAt(row) : nullptr;
}

QList<ManagedObject *> HXArrayController::clickedOrSelectedObjects() const
{
    const QList<ManagedObject *> selected = selectedObjects();
    if (ManagedObject *clicked = clickedObject())
        return selected.contains(clicked) ? selected : QList<ManagedObject *> { clicked };
    return selected;
}
