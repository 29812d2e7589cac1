#pragma once

#include "ui/inspector/HXLogTableView.h"

// What a log table keeps of its rows, for tests: the fitted heights it holds, and at most.
struct LogTableViewProbe
{
    static size_t keptHeights(const HXLogTableView &view) { return view.m_heights.size(); }
    static constexpr size_t kMostKept = HXLogTableView::kKeptHeights;
};
