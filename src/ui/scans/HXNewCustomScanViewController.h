#pragma once

#include "HXSheetViewController.h"

#include <QPointer>
#include <optional>

class DDNetworkInterface;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The new-custom-scan sheet ("CustomScan"): a first and a last IPv4 address, typed or taken
// from an interface, a name, per-scan options, the binding to the current network and a
// first refresh right after adding.
class HXNewCustomScanViewController : public HXSheetViewController
{
    Q_OBJECT

public:
    explicit HXNewCustomScanViewController(QWidget *parent = nullptr);
    ~HXNewCustomScanViewController() override;

    QString ipFrom() const { return m_ipFrom; }
    void setIpFrom(const QString &address);
    QString ipTo() const { return m_ipTo; }
    void setIpTo(const QString &address);

    // Checks the range (and the network for a refresh). False with the message to show, or
    // with an empty message when the user declined the big-scan warning.
    bool validateIPRange(QString *message);
    // What is wrong with the typed range (and the network for a refresh), or an empty text;
    // shows nothing and asks nothing. `gateway` tells that the problem is the gateway.
    QString inputProblem(bool *gateway = nullptr) const;
    // Validates, creates, saves, selects, closes and refreshes as the sheet's options say.
    void createNewCustomScan();

    static bool isValidIPv4Address(const QString &text);
    // The number of addresses from the first to the last, both included.
    static qint64 numberOfHostsInRange(const QString &first, const QString &last);

    // Controls (tests and screenshots).
    QPushButton *createScanButton() const { return m_createScanButton; }
    QCheckBox *scanImmediatelyButton() const { return m_scanImmediatelyButton; }
    QCheckBox *hookScanToCurrentNetworkButton() const { return m_hookScanToCurrentNetworkButton; }
    QLabel *hookScanToNetworkDescriptionTextField() const { return m_hookDescription; }
    QCheckBox *adjustScanSettingsCheckBox() const { return m_adjustScanSettingsCheckBox; }
    QLineEdit *nameTextField() const { return m_nameTextField; }
    QLineEdit *ipFromTextField() const { return m_ipFromTextField; }
    QLineEdit *ipToTextFiels() const { return m_ipToTextFiels; }
    QTreeWidget *interfaceTableView() const { return m_interfaceTableView; }
    QList<QCheckBox *> optionCheckBoxes() const;
    QComboBox *identifyHostsUsingPopUpButton() const { return m_identifyHostsUsingPopUpButton; }

    void updateAddButtonTitle();
    void hookScanToCurrentNetwork();
    void adjustScanSettings();

protected:
    void viewWillAppear() override;
    void viewDidAppear() override;

private:
    // Creates the scan from input that passed validation.
    void createValidatedScan();
    void reloadInterfaces();
    DDNetworkInterface *selectedInterface() const;
    void fillRangeFromSelectedInterface();
    void colour(QLineEdit *field, const QString &text);
    // Shows the input's problem under the controls and enables the add button without one.
    void updateValidation();

    QString m_ipFrom;
    QString m_ipTo;
    bool m_awaitingGateway = false;
    QList<QPointer<DDNetworkInterface>> m_interfaces;

    QPushButton *m_createScanButton = nullptr;
    QCheckBox *m_scanImmediatelyButton = nullptr;
    QTreeWidget *m_interfaceTableView = nullptr;
    QLineEdit *m_nameTextField = nullptr;
    QLineEdit *m_ipFromTextField = nullptr;
    QLineEdit *m_ipToTextFiels = nullptr;
    QCheckBox *m_hookScanToCurrentNetworkButton = nullptr;
    QLabel *m_hookDescription = nullptr;
    QCheckBox *m_adjustScanSettingsCheckBox = nullptr;
    QCheckBox *m_lookForMDNSNameCheckBox = nullptr;
    QCheckBox *m_lookForDNSNameCheckBox = nullptr;
    QCheckBox *m_lookForNetBIOSNameCheckBox = nullptr;
    QCheckBox *m_lookForIPv6CheckBox = nullptr;
    QCheckBox *m_lookForOpenportsCheckBox = nullptr;
    QCheckBox *m_includehostsFromCacheCheckBox = nullptr;
    QComboBox *m_identifyHostsUsingPopUpButton = nullptr;
};
