#pragma once

#include "HXAddServiceViewController.h"
#include "ui/mainwindow/HXViewController.h"

#include <QList>
#include <QPair>

class QPushButton;
class QTableView;
class PortListModel;

// The advanced pane: the service names per port ("PortList") with in-place renaming, adding
// through a sheet and removal, and the revert of all settings to their initial values.
class HXAdvancedPreferencesViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXAdvancedPreferencesViewController(QWidget *parent = nullptr);

    // "PortList" as (port, name) pairs in ascending numeric order; false when unreadable.
    static bool orderedPortList(UserDefaults *defaults, QList<QPair<QString, QString>> *pairs);

    QTableView *tableView() const { return m_tableView; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *removeButton() const { return m_removeButton; }

    // Renames the selected row's port.
    void renameSelectedRow(const QVariant &name);
    // Opens the add-service sheet.
    void addService();
    void removeSelectedRow();
    void revertToFactoryDefaults();

protected:
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    friend struct HXAdvancedPreferencesViewControllerTestAccess;

    // Stores the list and tells the port objects that the service names changed.
    void storePortList(const QVariantMap &list);
    int selectedRow() const;
    // Removes the selected row's port and, when `name` is text, puts it back under that name.
    void replaceSelectedPort(const QVariant &name, bool logUnreadable);

    QTableView *m_tableView = nullptr;
    PortListModel *m_model = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPointer<HXAddServiceViewController> m_addServiceSheet;
    QPushButton *m_revertButton = nullptr;
    QMetaObject::Connection m_observer;
};
