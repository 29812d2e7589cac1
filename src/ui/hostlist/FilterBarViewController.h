#pragma once

#include "ui/mainwindow/HXViewController.h"

class QHBoxLayout;
class QLabel;
class QToolButton;

// A row of toggles, one per scan that owns hosts (network scans, custom scans, the
// sandbox), grouped by kind with a separator before each group. Toggles that are on
// restrict the host list to the hosts of those scans (by scan name); with none on the list
// is unfiltered. Shares the hosts controller's filter with the window's search field: each
// clears the other.
class FilterBarViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit FilterBarViewController(QWidget *parent = nullptr);

    QLabel *descriptionTextField() const { return m_descriptionTextField; }
    // Caption, separators and toggles in order.
    QList<QWidget *> arrangedViews() const;
    QList<QToolButton *> scanButtons() const;

    virtual void rebuildScanButtons();
    // Every toggle off; the filter stays as it is.
    Q_INVOKABLE void resetScanButtons();
    void updateHostsFilter();

protected:
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    QToolButton *makeScanButton(const QString &title);

    QLabel *m_descriptionTextField = nullptr;
    QWidget *m_barStackView = nullptr;
    QHBoxLayout *m_barLayout = nullptr;
};
