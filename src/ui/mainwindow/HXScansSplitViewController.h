#pragma once

#include "HXSplitViewController.h"

class HXInspectorSwitch;

// The scans area: the host details or services beside the inspector (item 1, collapsible).
// "selectedInspectorTab" names the inspector tab shown, -1 while the inspector is
// collapsed; the toolbar's inspector chooser follows it.
class HXScansSplitViewController : public HXSplitViewController
{
    Q_OBJECT

public:
    explicit HXScansSplitViewController(QWidget *parent = nullptr);
    ~HXScansSplitViewController() override;

    HXSplitViewItem *inspectorSplitViewItem() const { return m_inspectorSplitViewItem; }
    int previouslySelectedInspectorSegment() const { return m_previouslySelectedInspectorSegment; }
    // The main window's chooser, taken on the first read (it stays null when there was no
    // window controller then).
    HXInspectorSwitch *inspectorSegmentedControl();

protected:
    void insertSplitViewItem(HXSplitViewItem *item, int index) override;
    void splitViewDidResizeSubviews() override;

private:
    void selectedInspectorTabChanged();
    void inspectorCollapsedChanged(bool collapsed);

    QPointer<HXSplitViewItem> m_inspectorSplitViewItem;
    int m_previouslySelectedInspectorSegment = 0;
    bool m_controlTaken = false;
    QPointer<HXInspectorSwitch> m_inspectorSegmentedControl;
    bool m_mutingCollapsed = false;
    bool m_mutingTab = false;
    QMetaObject::Connection m_defaultsConnection;
};
