#pragma once

// Installs the host list, filter bar, host detail and services panes into the main window.
void installHostListPanes();
