#pragma once

#include <QString>

// Appends `text` in double quotes with backslash escapes (\" \\ \n \r \t, \uXXXX for other
// control characters): the quoting of predicate texts and of stored setting values.
void appendQuotedString(QString &out, const QString &text);
QString quotedString(const QString &text);
