#pragma once

#include <QMetaType>
#include <QVariant>
#include <optional>

// The kind of a scan. The raw values are a persistent format (stored in Scan.type, written
// into backup files, compared in fetches) and must not change.
enum class ScanType : int {
    NetworkScan = 0,
    AllHosts = 1,
    MonitoringList = 2,
    Folder = 3,
    SmartFolder = 4,
    Custom = 5,
    Favorites = 6,
    Sandbox = 7,
    NetworksOverview = 8,
    Services = 9,
    BonjourBrowser = 10,
};

namespace scantype {

// The kind whose raw value equals the number (compared by value: 5.0 is Custom); none for
// any other number and for a missing or non-numeric value.
std::optional<ScanType> fromRawValue(const QVariant &number);
inline int rawValue(ScanType type)
{
    return int(type);
}

// The columns of the kind table.
bool isGeneral(ScanType type);
bool hasOwnHosts(ScanType type);
bool isFake(ScanType type);

// The textual form of a kind ("NetworkScan", "Custom", ...), used in log lines.
QString name(ScanType type);

} // namespace scantype

Q_DECLARE_METATYPE(ScanType)
