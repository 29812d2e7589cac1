#pragma once

#include "ui/mainwindow/HXViewController.h"

#include <functional>

class QStackedWidget;

// The inspector beside the host list: three panes by position, 0 the properties, 1 the
// network tools (made by the factory its area installs; an empty pane without one), 2 the
// settings. "selectedInspectorTab" names the visible pane; -1 (collapsed) leaves the last
// one in place.
class HXInspectorViewController : public HXViewController
{
    Q_OBJECT

public:
    static constexpr int PaneCount = 3;

    explicit HXInspectorViewController(QWidget *parent = nullptr);

    QStackedWidget *inspectorTabView() const { return m_inspectorTabView; }
    HXViewController *childViewController(int index) const;

    // How the network tools pane is made; null gives an empty pane.
    static void setNetworkToolsFactory(std::function<HXViewController *()> factory);

protected:
    void viewDidLoad() override;

private:
    void followSelectedTab();

    QStackedWidget *m_inspectorTabView = nullptr;
    HXViewController *m_children[PaneCount] = {};
};

// Installs the inspector's factory in the main window.
void installInspectorPanes();
