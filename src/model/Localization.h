#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// English texts of the keys that are not English text themselves (stored host types);
// null for every other key.
QString hxEnglishTextOfKey(const char *key);

// User-visible texts are looked up with their English text as the key, exactly as written
// (placeholders "%@" and "%d" included); hxFormat() then fills the placeholders in order.
// An installed translation wins; without one, a key of the built-in table reads as its
// English text.
inline QString hxLocalized(const char *englishText)
{
    const QString translated = QCoreApplication::translate("Halvexo", englishText);
    if (translated == QLatin1String(englishText)) {
        const QString english = hxEnglishTextOfKey(englishText);
        if (!english.isNull())
            return english;
    }
    return translated;
}

// Replaces each placeholder "%@", "%d", "%i", "%ld", "%lu", "%u" in turn with the next
// argument; "%%" becomes "%". Missing arguments leave the placeholder empty.
QString hxFormat(const QString &format, const QStringList &arguments);
