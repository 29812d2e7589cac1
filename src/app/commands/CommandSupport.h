#pragma once

#include "model/entities/PingTarget.h"

#include <QKeySequence>
#include <QString>

class QAction;
class QObject;
class Scan;

// Small pieces every command class uses.
namespace commandsupport {

// A command's action: its object name is the command's name.
QAction *makeAction(QObject *owner, const char *name, const QString &text, const QKeySequence &shortcut = {});
// Prepares a sweep of `targets` for `scan` and queues it on the scan engine; false when the
// engine refuses (scan gone or refreshing already).
bool startSweep(Scan *scan, const PingTargetList &targets, bool quickScan);

} // namespace commandsupport
