#pragma once

#include "ui/scans/HXSheetViewController.h"

class QListView;
class QStandardItemModel;
class QToolButton;
class QStandardItem;

// The sheet that keeps the DNS-SD domains browsed besides "local." ("CustomMDNSDomain"):
// the list in ascending order, an add/remove pair of buttons, each entry edited in place.
// An edit is stored once, when it ends, not at every keystroke.
class HXCustomMDNSDomainManagerViewController : public HXSheetViewController
{
    Q_OBJECT

public:
    explicit HXCustomMDNSDomainManagerViewController(QWidget *parent = nullptr);

    // The stored list, sorted; writing stores it with later duplicates removed.
    QStringList customDomains() const;
    void setCustomDomains(const QStringList &domains);

    // Segment 0 adds "custom.", segment 1 removes the selected domain.
    void addRemoveDomain(int segment);
    // Replaces the domain `from` by `to` (the end of an edit).
    void replaceDomain(const QString &from, const QString &to);
    void reloadData();

    QListView *tableView() const { return m_tableView; }

protected:
    void viewDidAppear() override;

private:
    friend struct HXCustomMDNSDomainManagerViewControllerTestAccess;
    void itemChanged(QStandardItem *item);

    QListView *m_tableView = nullptr;
    QStandardItemModel *m_model = nullptr;
    QToolButton *m_addSegment = nullptr;
    QToolButton *m_removeSegment = nullptr;
    bool m_reloading = false;
};
