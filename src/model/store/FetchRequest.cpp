#include "FetchRequest.h"

#include "ManagedObject.h"
#include "SqlSortOrder.h"

#include <QCollator>
#include <algorithm>
#include <optional>
#include <vector>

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
            const QVariant &x = a.values.at(i), &y = b.values.at(i);
            int c;
            if (a.collated[size_t(i)] && b.collated[size_t(i)])
                c = a.collated[size_t(i)]->compare(*b.collated[size_t(i)]);
            else if (descriptors.at(i).comparison != SortDescriptor::Default && x.typeId() == QMetaType::QString
                && y.typeId() == QMetaType::QString)
                c = x.toString().compare(y.toString(), Qt::CaseInsensitive);
            else
                c = kvc::compareValues(x, y);
            if (!descriptors.at(i).ascending)
                c = -c;
            if (c != 0)
                return c < 0;
        }
        return a.object->objectID().row < b.object->objectID().row;
    });
    for (size_t i = 0; i < entries.size(); ++i)
        objects[qsizetype(i)] = entries[i].object;
}
