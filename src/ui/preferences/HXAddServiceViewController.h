#pragma once

#include "refdata/HXExternalDataResourceController.h"
#include "ui/scans/HXSheetViewController.h"

class QLineEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTabWidget;
class QTableView;

// The add-service sheet of the advanced pane: puts a port with its service name into
// "PortList", chosen from the reference list of known services ("database" tab) or typed as a
// port and a name ("custom" tab). An existing port gets the new name.
class HXAddServiceViewController : public HXSheetViewController
{
    Q_OBJECT

public:
    explicit HXAddServiceViewController(QWidget *parent = nullptr);

    QTabWidget *tabView() const { return m_tabView; }
    QLineEdit *searchField() const { return m_searchField; }
    QTableView *servicesTableView() const { return m_servicesTableView; }
    QLineEdit *customPortTextField() const { return m_customPortTextField; }
    QLineEdit *customServiceNameTextField() const { return m_customServiceNameTextField; }
    QPushButton *addButton() const { return m_addButton; }

    // Adds the chosen pair and closes the sheet; beeps and stays open when nothing usable
    // is chosen.
    void addSelectedService();

Q_SIGNALS:
    void closed();

protected:
    void viewDidDisappear() override;

private:
    // The services dictionary as it was when the sheet was made.
    HXExternalDataResourceController::ServicesDictionary m_servicesDataDictionary;
    QTabWidget *m_tabView = nullptr;
    QLineEdit *m_searchField = nullptr;
    QTableView *m_servicesTableView = nullptr;
    QStandardItemModel *m_servicesModel = nullptr;
    QSortFilterProxyModel *m_filter = nullptr;
    QLineEdit *m_customPortTextField = nullptr;
    QLineEdit *m_customServiceNameTextField = nullptr;
    QPushButton *m_addButton = nullptr;
};
