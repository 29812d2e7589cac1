#pragma once

#include "ui/inspector/HXLogTableView.h"

// What tests read of a log table: the fitted heights it holds (and at most), whether the host
// shows below the date, and the text shown in place of rows.
struct LogTableViewProbe
{
    static size_t keptHeights(const HXLogTableView &view) { return view.m_heights.size(); }
    static bool showsHostBelowDate(const HXLogTableView *c) { return c->m_hostBelowDate; }
    static QString emptyText(const HXLogTableView *c) { return c->m_emptyText; }
    static constexpr size_t kMostKept = HXLogTableView::kKeptHeights;
};
