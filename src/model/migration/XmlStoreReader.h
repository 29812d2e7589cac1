#pragma once

#include "LegacyObjectGraph.h"

#include <QString>

class ManagedObjectModel;

// Reads the XML store of older versions ("Halvexo.storedata"):
//
//   <database>
//     <databaseInfo><version>134481920</version><modelVersion>1</modelVersion>…</databaseInfo>
//     <object type="SCANS" id="z102">
//       <attribute name="name" type="string">Home</attribute>
//       <attribute name="lastActivity" type="date">726400000.5</attribute>
//       <relationship name="devices" type="0/0" destination="DEVICE" idrefs="z103 z104"/>
//     </object>
//     …
//   </database>
//
// An object's type is its entity name in capitals. Attribute types: "string", "int16",
// "int32", "int64", "bool" (0 or 1), "float", "double", "decimal", "date" (seconds since
// 2001-01-01 00:00:00 UTC) and "binary" (base64). A relationship lists the ids of its
// destinations, separated by blanks ("1/1" to-one, "0/0" to-many). The store holds the
// first version's entities when its modelVersion is 1 or, without one, when it holds
// "SCANS" objects; otherwise the current entities.
class XmlStoreReader
{
public:
    // Null graph error: the file cannot be read, is not such a store or names an entity
    // that the layout's model does not have.
    static bool read(
        const QString &path, const ManagedObjectModel &currentModel, LegacyObjectGraph *graph, QString *error);
    static bool parse(
        const QByteArray &xml, const ManagedObjectModel &currentModel, LegacyObjectGraph *graph, QString *error);
};
