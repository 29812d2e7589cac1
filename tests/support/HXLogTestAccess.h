#pragma once

#include "platform/HXLog.h"

#include <QMutex>

// The log's settings that tests change.
struct HXLogTestAccess
{
    // Receives each line (without prefix) as well as the log; nullptr removes it.
    static void setObserver(HXLog::Observer observer)
    {
        QMutexLocker lock(&HXLog::s_observerMutex);
        HXLog::s_observer = std::move(observer);
    }
    // The size past which the log file is started anew.
    static void setMaxFileSize(qint64 bytes) { HXLog::s_maxFileBytes = std::max<qint64>(bytes, 1); }
};
