#pragma once

#include "net/dnssd/HXMDNSServiceListBrowser.h"
#include "ui/mainwindow/HXViewController.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QScrollArea;
class QTableView;
class QVBoxLayout;

// The Bonjour pane: the DNS-SD service types of the browsed domain, the instances of the
// selected type and the details of the selected instance, kept current by the DNS-SD engine.
// The browser of "local." belongs to the application (it keeps the sidebar's counts while the
// pane is away) and is injected; other domains get a browser of the pane's own, stopped while
// the pane is not on screen. Everything from the network is shown as plain text.
class HXBonjourBrowserViewController : public HXViewController, public HXMDNSServiceListBrowserDelegate
{
    Q_OBJECT

public:
    explicit HXBonjourBrowserViewController(QWidget *parent = nullptr);
    ~HXBonjourBrowserViewController() override;

    // Where the application's browser of "local." comes from; without one the pane makes its own.
    using BrowserSource = std::function<HXMDNSServiceListBrowser *()>;
    void setLocalBrowserSource(BrowserSource source) { m_localBrowserSource = std::move(source); }

    // The browser in use, made or taken for "SelectedBonjourDomain" when none is held.
    HXMDNSServiceListBrowser *mdnsServiceListBrowser();
    // Lets go of the held browser (a browser of the pane's own goes with it).
    void clearHeldBrowser();
    // The domain menu's switch: stops the "local." browser, lets go of the held one and
    // starts browsing "SelectedBonjourDomain".
    void changeBrowsedDomain();
    void startBrowsingAndReload();
    // Reloads both tables keeping their selections, then the details.
    void reloadServiceTables();

    std::optional<QString> searchString() const { return m_searchString; }
    void setSearchString(const std::optional<QString> &text) { m_searchString = text; }

    QList<QPair<QString, Service>> filteredServices() const;
    std::optional<ServiceInstance> selectedServiceInstance() const;
    // The readable name of a type key ("_http._tcp." -> "Web Site"), else the key.
    static QString readableName(const QString &key);

    QTableView *serviceAndHostTableView() const { return m_serviceAndHostTableView; }
    QTableView *serviceInstancesTableView() const { return m_serviceInstancesTableView; }
    QWidget *propertiesStackView() const { return m_propertiesStackView; }
    QLabel *noInstanceSelectedLabel() const { return m_noInstanceSelectedLabel; }
    QFrame *txtRecordsLine() const { return m_txtRecordsLine; }

    // HXMDNSServiceListBrowserDelegate
    void serviceTypesDidChange() override { reloadServiceTables(); }
    void serviceInstancesDidChange() override { reloadServiceTables(); }

protected:
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    friend struct HXBonjourBrowserViewControllerTestAccess;

    class TypesModel;
    class InstancesModel;
    friend class TypesModel;
    friend class InstancesModel;

    QList<ServiceInstance> selectedTypeInstances() const;
    QString selectedTypeKey() const;
    void typeSelectionDidChange();
    void updateDetailsPanel();
    QWidget *makeRow(const QString &label, const QString &value, bool added);
    void copySelectedName(QTableView *view);

    BrowserSource m_localBrowserSource;
    QPointer<HXMDNSServiceListBrowser> m_browser;
    std::unique_ptr<HXMDNSServiceListBrowser> m_ownBrowser;
    std::optional<QString> m_searchString;
    // The service list shown, taken from the browser at each reload.
    QList<QPair<QString, Service>> m_services;

    TypesModel *m_typesModel = nullptr;
    InstancesModel *m_instancesModel = nullptr;
    QTableView *m_serviceAndHostTableView = nullptr;
    QTableView *m_serviceInstancesTableView = nullptr;
    QScrollArea *m_detailsScroll = nullptr;
    QWidget *m_propertiesStackView = nullptr;
    QVBoxLayout *m_propertiesLayout = nullptr;
    QLabel *m_serviceInstanceNameTextField = nullptr;
    QLabel *m_serviceTypeTextField = nullptr;
    QLabel *m_hostnameTextField = nullptr;
    QLabel *m_portTextField = nullptr;
    QLabel *m_lastActivityTextField = nullptr;
    QFrame *m_txtRecordsLine = nullptr;
    QLabel *m_noInstanceSelectedLabel = nullptr;
    QLabel *m_noDaemonLabel = nullptr;
    int m_fixedRows = 0;
};
