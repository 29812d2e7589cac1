#pragma once

#include <QObject>

// What the model knows of the main window: whether it exists and whether it is visible on
// screen (exposed and not minimised; the state the window layer reports as "visible", 0x2002
// in the window system it was designed for). The window layer reports every change of the
// window's visibility here; monitored scans tick every second only while it is visible.
class MainWindowVisibility : public QObject
{
    Q_OBJECT

public:
    static MainWindowVisibility *instance();

    // The main window has been made (and not closed since).
    bool hasWindow() const { return m_hasWindow; }
    // Exposed and not minimised; false without a window.
    bool isVisible() const { return m_hasWindow && m_visible; }

    void setHasWindow(bool hasWindow);
    // A report of the window's visibility; emits occlusionStateChanged() for every report.
    void setVisible(bool visible);

Q_SIGNALS:
    void occlusionStateChanged();

private:
    MainWindowVisibility() = default;
    bool m_hasWindow = false;
    bool m_visible = false;
};
