#include "FetchRequest.h"

#include "ManagedObject.h"
#include "SqlSortOrder.h"

#include <QCollator>
#include <algorithm>
#include <optional>
#include <vector>

SqlFilter SqlFilter::rowsIn(const QList<qint64> &rows)
{
    // One bound JSON array instead of a statement per row (or a variable per row).
    QByteArray json;
    json.reserve(rows.size() * 8 + 2);
    json += '[';
    for (qint64 row : rows) {
        if (json.size() > 1)
            json += ',';
        json += QByteArray::number(row);
    }
    json += ']';
    return SqlFilter { QStringLiteral("id IN (SELECT value FROM json_each(?))"), { QString::fromLatin1(json) } };
}

int compareForSort(const SortDescriptor &descriptor, const QVariant &x, const QVariant &y,
    const QCollatorSortKey *collatedA, const QCollatorSortKey *collatedB)
{
    int c;
    if (collatedA && collatedB)
        c = collatedA->compare(*collatedB);
    else if (descriptor.comparison != SortDescriptor::Default && x.typeId() == QMetaType::QString
        && y.typeId() == QMetaType::QString)
        c = x.toString().compare(y.toString(), Qt::CaseInsensitive);
    else
        c = kvc::compareValues(x, y);
    return descriptor.ascending ? c : -c;
}

void sortObjects(QList<ManagedObject *> &objects, const QList<SortDescriptor> &descriptors)
{
    auto byRow = [](const ManagedObject *a, const ManagedObject *b) { return a->objectID().row < b->objectID().row; };
    if (descriptors.isEmpty()) {
        std::sort(objects.begin(), objects.end(), byRow);
        return;
    }
    const QCollator collator = SqlSortOrder::localizedCollator(); // shares the cached one

    // Keys are read once per object; collated texts become sort keys compared cheaply.
    struct Entry
    {
        ManagedObject *object;
        QVariantList values;
        std::vector<std::optional<QCollatorSortKey>> collated;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(objects.size()));
    for (ManagedObject *o : std::as_const(objects)) {
        Entry e { o, {}, {} };
        for (const SortDescriptor &d : descriptors) {
            const QVariant v = o->value(d.keyPath);
            e.values << v;
            if (d.comparison == SortDescriptor::LocalizedStandard && v.typeId() == QMetaType::QString)
                e.collated.emplace_back(collator.sortKey(v.toString()));
            else
                e.collated.emplace_back(std::nullopt);
        }
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        for (int i = 0; i < descriptors.size(); ++i) {
            const auto &ca = a.collated[size_t(i)], &cb = b.collated[size_t(i)];
            const int c = compareForSort(
                descriptors.at(i), a.values.at(i), b.values.at(i), ca ? &*ca : nullptr, cb ? &*cb : nullptr);
            if (c != 0)
                return c < 0;
        }
        return a.object->objectID().row < b.object->objectID().row;
    });
    for (size_t i = 0; i < entries.size(); ++i)
        objects[qsizetype(i)] = entries[i].object;
}
