#include "SqlSortOrder.h"

#include "StoreSchema.h"

#include <QLocale>
#include <QStringView>
#include <sqlite3.h>

namespace SqlSortOrder {

namespace {

    struct CachedCollator
    {
        std::optional<QLocale> defaultLocale;
        std::optional<QCollator> collator;
    };

    CachedCollator &cache()
    {
        thread_local CachedCollator c;
        return c;
    }

    QCollator makeCollator()
    {
        // The C locale collates by code point and ignores numeric mode; use the neutral
        // English collation there.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator collator(locale);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator;
    }

    enum class StringOrder { Utf16, Utf16NoCase, Localized };

    // Texts arrive as UTF-16 in native byte order, 2-byte aligned (SQLITE_UTF16_ALIGNED).
    int compareTexts(void *order, int lengthA, const void *a, int lengthB, const void *b)
    {
        const QStringView x(static_cast<const char16_t *>(a), lengthA / 2);
        const QStringView y(static_cast<const char16_t *>(b), lengthB / 2);
        switch (*static_cast<const StringOrder *>(order)) {
        case StringOrder::Utf16:
            return x.compare(y, Qt::CaseSensitive);
        case StringOrder::Utf16NoCase:
            return x.compare(y, Qt::CaseInsensitive);
        case StringOrder::Localized: {
            // orderBy() brought the collator up to date before the statement ran.
            CachedCollator &c = cache();
            if (!c.collator)
                c.collator = makeCollator();
            return c.collator->compare(x, y);
        }
        }
        return 0;
    }

    const StringOrder kUtf16 = StringOrder::Utf16;
    const StringOrder kUtf16NoCase = StringOrder::Utf16NoCase;
    const StringOrder kLocalized = StringOrder::Localized;

} // namespace

const QCollator &localizedCollator()
{
    CachedCollator &c = cache();
    const QLocale current;
    if (!c.collator || !c.defaultLocale || *c.defaultLocale != current) {
        c.collator = makeCollator();
        c.defaultLocale = current;
    }
    return *c.collator;
}

bool registerCollations(sqlite3 *db)
{
    const std::pair<const char *, const StringOrder *> collations[] = {
        { "hx_utf16", &kUtf16 },
        { "hx_utf16_nocase", &kUtf16NoCase },
        { "hx_localized", &kLocalized },
    };
    for (const auto &[name, order] : collations)
        if (sqlite3_create_collation_v2(
                db, name, SQLITE_UTF16_ALIGNED, const_cast<StringOrder *>(order), compareTexts, nullptr)
            != SQLITE_OK)
            return false;
    return true;
}

std::optional<QString> orderBy(const StoreEntity &entity, const QList<SortDescriptor> &descriptors, bool laterRowsFirst)
{
    QStringList terms;
    for (const SortDescriptor &d : descriptors) {
        const int i = entity.attribute(d.keyPath);
        if (i < 0)
            return std::nullopt;
        const AttributeDescription &a = entity.desc->attributes.at(i);
        QString term = StoreSchema::quote(a.name);
        switch (a.type) {
        case AttributeType::Integer:
            // Numbers compare as doubles in memory; integers beyond 2^53 would differ.
            term = QStringLiteral("CAST(%1 AS REAL)").arg(term);
            break;
        case AttributeType::Double:
        case AttributeType::Boolean: // 0/1
        case AttributeType::Date: // milliseconds, compared as such in memory
            break;
        case AttributeType::String:
            // SQLite's own order is by UTF-8 bytes; the in-memory one by UTF-16 units.
            if (d.comparison == SortDescriptor::Default) {
                term += QLatin1String(" COLLATE hx_utf16");
            } else if (d.comparison == SortDescriptor::CaseInsensitive) {
                term += QLatin1String(" COLLATE hx_utf16_nocase");
            } else {
                localizedCollator(); // for the current default locale
                term += QLatin1String(" COLLATE hx_localized");
            }
            break;
        case AttributeType::Binary:
            return std::nullopt;
        }
        // NULL is first ascending and last descending, as the null value in memory.
        terms << term + (d.ascending ? QLatin1String(" ASC") : QLatin1String(" DESC"));
    }
    // Ties by row, whatever the descriptors' directions.
    terms << (laterRowsFirst ? QStringLiteral("id DESC") : QStringLiteral("id ASC"));
    return terms.join(QLatin1String(", "));
}

} // namespace SqlSortOrder
