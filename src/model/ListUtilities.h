#pragma once

#include <QSet>
#include <QStringList>

// Whether every text of a list equals the first (true for none or one).
inline bool allElementsEqual(const QStringList &texts)
{
    for (const QString &text : texts) {
        if (text != texts.first())
            return false;
    }
    return true;
}

// The texts in their order, each kept only at its first occurrence.
inline QStringList uniqued(const QStringList &texts)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &text : texts) {
        if (!seen.contains(text)) {
            seen.insert(text);
            kept << text;
        }
    }
    return kept;
}
