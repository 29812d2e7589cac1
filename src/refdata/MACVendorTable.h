#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The vendor table of MAC prefixes in its compiled form, read in place: no parsing and no
// per-entry allocation when the application starts. Made by resources/refdata/make_oui_table.py.
//
// Layout (little endian):
//   8 bytes   magic "HXOUI\0\0\1"
//   uint32    entry count n
//   uint32    size of the name pool in bytes
//   uint32[n] prefixes (0x001A2B for 00:1A:2B), strictly ascending
//   uint32[n] name offsets into the pool
//   uint16[n] name lengths in bytes (UTF-8)
//   pool      the names, each stored once
//
// Read-only after construction, so one table may be read from several threads at once.
class MACVendorTable
{
public:
    // A table over `data`, which must stay alive and unchanged while the table is used
    // (the bytes of a compiled-in resource, or an owned copy). None when the bytes are not
    // a well-formed table.
    static std::optional<MACVendorTable> fromData(const QByteArray &data);

    // The vendor name of a prefix in the form "00:1A:2B" (upper or lower case); an empty
    // text when the prefix is not listed or not of that form.
    QString value(QStringView prefix) const;
    QString value(quint32 prefix) const;
    bool contains(QStringView prefix) const { return indexOf(prefix) >= 0; }

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // Every prefix ("00:1A:2B") in ascending order, and the vendor of each, in the same order.
    QStringList keys() const;
    QStringList values() const;

    // The prefix ("00:1A:2B") of a MAC address in any common notation: "00:1a:2b:..",
    // "00-1A-2B-..", "001A.2B..", "001a2b...", "0:1a:2b:.." (groups of one digit); empty
    // when the text does not start with three hexadecimal bytes.
    static QString prefixOfMAC(QStringView mac);
    // The prefix of a text "00:1A:2B" as a number, or -1.
    static qint64 prefixFromKey(QStringView key);

private:
    MACVendorTable() = default;
    qsizetype indexOf(QStringView key) const;
    qsizetype indexOf(quint32 prefix) const;
    quint32 prefixAt(qsizetype i) const;
    QString nameAt(qsizetype i) const;

    QByteArray m_data;
    qsizetype m_count = 0;
    const uchar *m_prefixes = nullptr;
    const uchar *m_offsets = nullptr;
    const uchar *m_lengths = nullptr;
    const char *m_pool = nullptr;
    quint32 m_poolSize = 0;
};
