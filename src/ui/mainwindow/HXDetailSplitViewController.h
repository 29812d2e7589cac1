#pragma once

#include "HXSplitViewController.h"

class QLabel;
class QGraphicsOpacityEffect;

// The host list (with the filter bar above it) over the host detail strip (the collapsible
// item, "hostDetailsCollapsed"). While the selected scan has no hosts the split view is
// hidden and the help text behind it shows the scan's name and what to do. A change of the
// sidebar selection clears the search field and the hosts filter.
class HXDetailSplitViewController : public HXSplitViewController
{
    Q_OBJECT

public:
    explicit HXDetailSplitViewController(QWidget *parent = nullptr);

    HXSplitViewItem *hostDetailSplitViewItem() const { return m_hostDetailSplitViewItem; }
    void toggleHostDetail();
    QLabel *scanNameHelpTextField() const { return m_scanNameHelpTextField; }
    QWidget *helpTextStackView() const { return m_helpTextStackView; }

protected:
    void insertSplitViewItem(HXSplitViewItem *item, int index) override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void splitViewDidResizeSubviews() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct HXDetailSplitViewControllerTestAccess;
    void hostDetailCollapsedChanged(bool collapsed);
    void arrangedObjectsChanged();
    void selectionChanged();
    void updateHelpText();
    void fadeInHelpTextStackView();

    QPointer<HXSplitViewItem> m_hostDetailSplitViewItem;
    QWidget *m_helpView = nullptr;
    QLabel *m_scanNameHelpTextField = nullptr;
    QWidget *m_helpTextStackView = nullptr;
    QLabel *m_helpImage = nullptr;
    QLabel *m_helpText = nullptr;
    QGraphicsOpacityEffect *m_helpOpacity = nullptr;
    QList<QMetaObject::Connection> m_observers;
    bool m_splitViewHidden = false;
};
