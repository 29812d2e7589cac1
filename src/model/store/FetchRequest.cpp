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

CollatedText::CollatedText(const QString &text)
    : m_text(text)
{
    // Runs of at most 18 digits without leading zeros, one dot between two: the collator
    // orders such texts by their numbers, a shorter one first where one starts the other
    // (leading zeros and longer runs are left to it).
    const qsizetype n = text.size();
    quint64 number = 0;
    qsizetype digits = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        const char16_t c = i < n ? text.at(i).unicode() : u'.';
        if (c >= u'0' && c <= u'9') {
            if ((digits == 1 && number == 0) || digits == 18)
                break;
            number = number * 10 + (c - u'0');
            ++digits;
            continue;
        }
        if (c != u'.' || digits == 0)
            break;
        m_numbers.push_back(number);
        number = 0;
        digits = 0;
        if (i == n)
            return;
    }
    m_numbers.clear();
}

const QCollatorSortKey &CollatedText::key() const
{
    if (!m_key)
        m_key = std::make_shared<const QCollatorSortKey>(SqlSortOrder::localizedCollator().sortKey(m_text));
    return *m_key;
}

int CollatedText::compare(const CollatedText &other) const
{
    if (!m_numbers.empty() && !other.m_numbers.empty()) {
        const auto [a, b] = std::mismatch(m_numbers.cbegin(), m_numbers.cend(), other.m_numbers.cbegin(), other.m_numbers.cend());
        if (a != m_numbers.cend() && b != other.m_numbers.cend())
            return *a < *b ? -1 : 1;
        return a == m_numbers.cend() ? (b == other.m_numbers.cend() ? 0 : -1) : 1;
    }
    return key().compare(other.key());
}

int compareForSort(const SortDescriptor &descriptor, const QVariant &x, const QVariant &y,
    const CollatedText *collatedA, const CollatedText *collatedB)
{
    int c;
    if (collatedA && collatedB)
        c = collatedA->compare(*collatedB);
    else if (x.typeId() == QMetaType::QString && y.typeId() == QMetaType::QString)
        // The texts in place: a copy of each per comparison costs as much as comparing them.
        c = static_cast<const QString *>(x.constData())
                ->compare(*static_cast<const QString *>(y.constData()),
                    descriptor.comparison == SortDescriptor::Default ? Qt::CaseSensitive : Qt::CaseInsensitive);
    else
        c = kvc::compareValues(x, y);
    return descriptor.ascending ? c : -c;
}

void sortObjects(QList<ManagedObject *> &objects, const QList<SortDescriptor> &descriptors, bool laterRowsFirst)
{
    auto byRow = [laterRowsFirst](const ManagedObject *a, const ManagedObject *b) {
        return laterRowsFirst ? a->objectID().row > b->objectID().row : a->objectID().row < b->objectID().row;
    };
    if (descriptors.isEmpty()) {
        std::sort(objects.begin(), objects.end(), byRow);
        return;
    }
    // Keys are read once per object; collated texts become sort keys compared cheaply.
    struct Entry
    {
        ManagedObject *object;
        QVariantList values;
        std::vector<std::optional<CollatedText>> collated;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(objects.size()));
    for (ManagedObject *o : std::as_const(objects)) {
        Entry e { o, {}, {} };
        for (const SortDescriptor &d : descriptors) {
            const QVariant v = o->value(d.keyPath);
            e.values << v;
            if (d.comparison == SortDescriptor::LocalizedStandard && v.typeId() == QMetaType::QString)
                e.collated.emplace_back(CollatedText(v.toString()));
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
        return byRow(a.object, b.object);
    });
    for (size_t i = 0; i < entries.size(); ++i)
        objects[qsizetype(i)] = entries[i].object;
}
