#pragma once

#include "ui/inspector/HXLogTableModel.h"
#include "ui/inspector/LogLineCache.h"

// What tests set and read of the inspector's parts that the application does not.
struct LogLineCacheTestAccess
{
    static void setMaxValueLines(LogLineCache *o, qsizetype v) { o->m_maxValueLines = v; }
};

struct HXLogTableModelTestAccess
{
    static void setLinesPerPass(HXLogTableModel *o, int lines) { o->m_linesPerPass = std::max(1, lines); }
};
