#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QVariant>

// An XML property list written piece by piece, for documents too large to hold as a node tree.
// The text is what libplist's plist_to_xml gives for the same document: a tab per level, every
// element on its own line, empty arrays and dictionaries as <array/> and <dict/>, only <, >
// and & escaped, reals with 17 significant digits and integers as signed 64-bit numbers.
// Each call appends one element at `depth` (the root element is at 0).
namespace plistxml {

inline constexpr QByteArrayView kProlog
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
inline constexpr QByteArrayView kEpilog = "</plist>\n";

// <tag> and </tag> of an array or dictionary with members; <tag/> of one without.
void open(QByteArray &out, int depth, QByteArrayView tag);
void close(QByteArray &out, int depth, QByteArrayView tag);
void empty(QByteArray &out, int depth, QByteArrayView tag);

// UTF-8 text as given: a caller that holds text with a NUL passes the part before it.
void key(QByteArray &out, int depth, QByteArrayView utf8);
void string(QByteArray &out, int depth, QByteArrayView utf8);
void integer(QByteArray &out, int depth, qint64 value);
void real(QByteArray &out, int depth, double value);
void boolean(QByteArray &out, int depth, bool value);
// Whole seconds, as the format keeps them, in any year (libplist wraps those more than 68 years
// from 2001).
void date(QByteArray &out, int depth, const QDateTime &value);
void data(QByteArray &out, int depth, QByteArrayView bytes);

// A Qt value in the forms PropertyListWriter takes; false, with nothing appended, for a value
// that has none (a real that is not finite among them).
bool value(QByteArray &out, int depth, const QVariant &value);

} // namespace plistxml
