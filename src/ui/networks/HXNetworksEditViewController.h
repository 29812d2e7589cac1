#pragma once

#include "ui/scans/HXSheetViewController.h"
#include "ui/widgets/HXHelpViewController.h"

#include <QHash>

class HXArrayController;
class Network;
class NetworkCheckModel;
class QPushButton;
class QTableView;
class QToolButton;

// The networks edit sheet: every known network with a check box, ticked for the networks the
// scan selected in the sidebar is bound to. Apply binds that scan to exactly the ticked
// networks; Cancel leaves every binding as it was. Nothing is saved here.
//
// The table's columns read their network's values only while the sheet is on screen: the
// column bindings are made when it appears and removed when it disappears.
class HXNetworksEditViewController : public HXSheetViewController
{
    Q_OBJECT

public:
    explicit HXNetworksEditViewController(QWidget *parent = nullptr);
    ~HXNetworksEditViewController() override;

    static const QString valueBindingName;
    // The help popover's segue.
    static const QString networkEditHelpSegue;

    HXArrayController *networksArrayController() const { return m_networks; }
    QTableView *tableView() const { return m_tableView; }
    QPushButton *applyButton() const { return m_applyButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QToolButton *helpButton() const { return m_helpButton; }

    // The table's column of an identifier ("name", "isBoundToSelectedNetwork", ...); -1 when
    // the table has none.
    int columnOfIdentifier(const QString &identifier) const;

    // Closes the sheet, then binds the sidebar's selected scan to exactly the ticked networks.
    void applyEdit();
    // Closes the sheet without a change; the marks are set again at the next showing.
    void cancelEdit();

    // Fills the destination of a segue: the help popover of "showNetworkEditHelp". Any other
    // segue is logged and left alone.
    void prepareForSegue(const QString &identifier, QObject *destination);
    // Opens the help popover next to the help button.
    HXHelpViewController *showHelp();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    friend struct HXNetworksEditViewControllerTestAccess;

    QList<Network *> fetchNetworks() const;
    void establishColumnBindings();
    void removeColumnBindings();

    HXArrayController *m_networks = nullptr;
    NetworkCheckModel *m_checkModel = nullptr;
    QTableView *m_tableView = nullptr;
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QToolButton *m_helpButton = nullptr;
    // Table column -> bound key path.
    QHash<int, QString> m_bindings;
    bool m_bindingsEstablished = false;
};
