#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// User-visible texts are looked up with their English text as the key, exactly as written
// (placeholders "%@" and "%d" included); hxFormat() then fills the placeholders in order.
inline QString hxLocalized(const char *englishText)
{
    return QCoreApplication::translate("Halvexo", englishText);
}

// Replaces each placeholder "%@", "%d", "%i", "%ld", "%lu", "%u" in turn with the next
// argument; "%%" becomes "%". Missing arguments leave the placeholder empty.
QString hxFormat(const QString &format, const QStringList &arguments);
