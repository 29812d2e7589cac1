#pragma once

#include "HXViewController.h"

#include <QList>
#include <QPointer>
#include <QSplitter>

class QVariantAnimation;

// One pane of a split view. A collapsible item collapses to size 0: by setCollapsed(), by
// a drag of the divider to the edge, or by the splitter's own collapse; collapsedChanged
// fires for each of them.
class HXSplitViewItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool collapsed READ isCollapsed WRITE setCollapsed NOTIFY collapsedChanged)

public:
    HXSplitViewItem(HXViewController *viewController, bool canCollapse, QObject *parent = nullptr);

    HXViewController *viewController() const { return m_viewController; }
    bool canCollapse() const { return m_canCollapse; }
    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    // Animated collapse or expansion (the animator of the item).
    void setCollapsedAnimated(bool collapsed);
    // The size the item takes when the split view is laid out or the item expands.
    int preferredThickness() const { return m_preferredThickness; }
    void setPreferredThickness(int thickness) { m_preferredThickness = thickness; }

Q_SIGNALS:
    void collapsedChanged(bool collapsed);

private:
    friend class HXSplitViewController;
    class HXSplitViewController *m_owner = nullptr;
    QPointer<HXViewController> m_viewController;
    bool m_canCollapse = false;
    bool m_collapsed = false;
    int m_preferredThickness = -1;
};

// A split view controller: a QSplitter of HXSplitViewItems.
//
// Subclasses take their collapsible item in insertSplitViewItem() (call the base first)
// and watch its collapsedChanged. Items are added after construction, by the window's
// composition, so the override runs.
class HXSplitViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXSplitViewController(Qt::Orientation orientation, QWidget *parent = nullptr);

    QSplitter *splitView() const { return m_splitter; }
    QList<HXSplitViewItem *> splitViewItems() const { return m_items; }
    HXSplitViewItem *addSplitViewItem(HXViewController *viewController, bool canCollapse = false);
    // The item's current size along the split (0 while collapsed).
    int thicknessOfItem(const HXSplitViewItem *item) const;

protected:
    virtual void insertSplitViewItem(HXSplitViewItem *item, int index);
    // The splitter resized its panes (a drag, a collapse, a window resize).
    virtual void splitViewDidResizeSubviews() { }
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct HXSplitViewControllerTestAccess;
    friend class HXSplitViewItem;
    void applyCollapse(HXSplitViewItem *item, bool animated);
    void splitterMoved();
    void layOutItems();

    QSplitter *m_splitter = nullptr;
    QList<HXSplitViewItem *> m_items;
    QList<int> m_expandedSizes;
    QPointer<QVariantAnimation> m_animation;
    bool m_laidOut = false;
    bool m_applying = false;
};
