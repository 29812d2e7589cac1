#pragma once

#include <QByteArrayView>
#include <QString>

// Text that arrives from the network (host names, service names, TXT values, NetBIOS names)
// before it reaches the model or a log line: control characters, invisible format characters
// (bidirectional overrides, zero-width characters; a non-joiner inside a word stays) and line
// and paragraph separators removed, at most maxLength characters (a surrogate pair is never split).
namespace UntrustedText {

constexpr int defaultMaxLength = 255;

QString clean(const QString &text, int maxLength = defaultMaxLength);
// The same for a text of many lines, whole: line breaks ("\n") and tabs stay.
QString cleanLines(const QString &text);
// Decodes UTF-8 (invalid sequences become U+FFFD) and cleans.
QString cleanUtf8(QByteArrayView utf8, int maxLength = defaultMaxLength);

} // namespace UntrustedText
