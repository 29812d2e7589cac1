#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// What `nmblookup -A <address>` printed, read:
//   Looking up status of 198.18.0.11
//           HOSTONE         <00> -         B <ACTIVE>
//           TESTGRP         <00> - <GROUP> B <ACTIVE>
// The unique <00> name is the server name, the <00> group name the workgroup. Output that does
// not start with the "Looking up status of" line is not understood.
struct NetBiosStatus
{
    enum class Kind {
        NotUnderstood, // nothing to report
        NoName, // empty output, "No reply from ...", or no unique <00> name
        Found,
    };
    Kind kind = Kind::NotUnderstood;
    QString serverName;
    std::optional<QString> workgroup;

    static NetBiosStatus parse(QByteArrayView output);
};
