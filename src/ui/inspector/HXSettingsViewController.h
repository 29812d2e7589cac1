#pragma once

#include "HostSettingField.h"
#include "refdata/HXHostImage.h"
#include "ui/widgets/HXElidedLabel.h"
#include "ui/mainwindow/HXViewController.h"
#include "ui/widgets/HXHelpViewController.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

class Device;
class HXNetworksEditViewController;
class QCheckBox;
class QFormLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class Scan;

// The inspector's third pane: edits the hosts selected in the host list (name, type,
// vendor, image, model, telnet and SSH user and port, SSH password, Wake-on-LAN port, sending
// through the scan's public address, monitoring) or the scan selected in the sidebar (name,
// address range, networks, public address or domain, host identification, monitoring
// interval, time-out, search options), after "SelectedInfosSettingsTab". With several hosts selected a
// control shows their common value or "Multiple Values", and an edit goes to all of them.
class HXSettingsViewController : public HXViewController
{
    Q_OBJECT

public:
    enum ScanOption { IncludeCashedHosts, LookForMDNSName, LookForDNSNames, LookForNetBIOSName, LookForOpenPorts,
        LookForIPv6, ScanOptionCount };

    // The ports a host without its own shows as placeholders; stored once the user sets the
    // service up (its user name, Wake on LAN ticked, Return in the port field).
    static constexpr int defaultSSHPort = 22;
    static constexpr int defaultTelnetPort = 23;
    static constexpr int defaultWakeOnLANPort = 9;

    explicit HXSettingsViewController(QWidget *parent = nullptr);
    ~HXSettingsViewController() override;

    // Monitoring intervals in seconds, one per slider position.
    static const QList<int> &sliderValues();

    QLineEdit *scanNameTextField() const { return m_scanNameTextField; }
    QComboBox *telnetUsernameComboBox() const { return m_telnetUsernameComboBox; }
    QComboBox *sshUsernameComboBox() const { return m_sshUsernameComboBox; }
    QComboBox *hostTypesComboBox() const { return m_hostTypesComboBox; }
    QComboBox *vendorNamesComboBox() const { return m_vendorNamesComboBox; }
    QComboBox *imagesPopUpButton() const { return m_imagesPopUpButton; }
    QLineEdit *hostNameTextField() const { return m_hostNameTextField; }
    // The control of the field (null for None).
    QWidget *fieldWidget(HostSettingField field) const;
    // Shows the field's page and gives the field the keyboard focus, at once when the pane
    // is on screen, else when it appears.
    void focusField(HostSettingField field);
    QLineEdit *ipFromTextField() const { return m_ipFromTextField; }
    QLineEdit *ipToTextField() const { return m_ipToTextField; }
    QSlider *monitoringIntervallSlider() const { return m_monitoringIntervallSlider; }
    QStackedWidget *pages() const { return m_pages; }
    // The sheet that binds the selected custom scan to networks; made on first use and reused.
    HXNetworksEditViewController *networksEditViewController();
    void editNetworks();

    // Completion lists; none when not available.
    std::optional<QStringList> telnetUsernames() const;
    std::optional<QStringList> sshUsernames() const;
    std::optional<QStringList> hostTypes() const;
    std::optional<QStringList> vendorNames() const;
    std::optional<QStringList> modelIDs() const;

    // Whether the value may become the text of the address field (ipFrom or ipTo).
    bool isValidObject(QLineEdit *control, const QVariant &value) const;

    HXHostImageList hostImageArray();
    void clearHostImageArray() { m_hostImageArray.reset(); }
    void rebuildHostImagePopUp();
    void updateHostImagePopUpSelection();

    void resetToDefaultScanSettings();
    void resetName();
    void resetHostImage();
    void resetVendor();
    void selectHostImage();
    void showHostImageChooser();
    QList<HelpTextEntry> hostSettingsHelpTexts() const;

    // Reads the lists again into their boxes.
    void updateTelnetUsernames();
    void updateSSHUsernames();
    void updateHostTypes();
    void updateVendorNames();

Q_SIGNALS:
    void vendorNamesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

private:
    friend struct HXSettingsViewControllerTestAccess;

    void refresh();
    void refreshHosts();
    void refreshScan();
    void showNetworks(Scan *scan);
    void scheduleRefresh();
    void followObjects();
    QList<Device *> hosts() const;
    Scan *selectedScan() const;
    void writeHosts(const QString &key, const QVariant &value);
    void fillBox(QComboBox *box, const std::optional<QStringList> &items);
    void commitAddress(QLineEdit *field);
    // A line edit whose text is checked as it is typed, with its message row under the row
    // last added to the form.
    QLineEdit *checkedField(QWidget *page, const char *name, std::function<QString(const QString &)> problem);
    void addMessageRow(QFormLayout *form, QWidget *owner);
    void showMessage(QWidget *owner, const QString &text, bool problem);
    // Shows the problem of the field's text under it; true when there is none.
    bool validate(QLineEdit *field);
    void clearHints();
    // Return (confirm) or leaving the field.
    void commitPort(QLineEdit *field, bool confirm);
    // Gives the hosts without their own port the one the field shows.
    void storeShownPort(QLineEdit *field);
    void storeSendViaChoice(const QString &portKey);
    void commitIPOrDomain();
    void applyPendingFocus();
    void prepareVendorNames();
    void fillModelIDs();

    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_hostNameTextField = nullptr;
    QComboBox *m_hostTypesComboBox = nullptr;
    QComboBox *m_vendorNamesComboBox = nullptr;
    QComboBox *m_imagesPopUpButton = nullptr;
    QComboBox *m_modelIDComboBox = nullptr;
    QComboBox *m_telnetUsernameComboBox = nullptr;
    QComboBox *m_sshUsernameComboBox = nullptr;
    QLineEdit *m_sshPasswordTextField = nullptr;
    QCheckBox *m_monitorCheckBox = nullptr;
    QLineEdit *m_sshPortTextField = nullptr;
    QLineEdit *m_telnetPortTextField = nullptr;
    QLineEdit *m_wolPortTextField = nullptr;
    QCheckBox *m_wakeOnLANCheckBox = nullptr;
    QCheckBox *m_sendViaIPOrDomainCheckBox = nullptr;
    QLineEdit *m_ipOrDomainTextField = nullptr;
    QHash<QWidget *, QLabel *> m_messages;
    QHash<QWidget *, QFormLayout *> m_messageForms;
    QSet<QWidget *> m_hints; // message owners showing what a command found missing
    QHash<QObject *, QString> m_portKeys;
    QHash<QLineEdit *, int> m_portDefaults;
    QHash<QLineEdit *, std::function<QString(const QString &)>> m_problems;
    QPointer<QWidget> m_pendingFocus;
    QLineEdit *m_scanNameTextField = nullptr;
    QLineEdit *m_ipFromTextField = nullptr;
    QLineEdit *m_ipToTextField = nullptr;
    QComboBox *m_hostIdentificationPopUp = nullptr;
    QSlider *m_monitoringIntervallSlider = nullptr;
    QLabel *m_monitoringIntervallTextField = nullptr;
    QSpinBox *m_timeoutField = nullptr;
    QCheckBox *m_options[ScanOptionCount] = {};
    HXElidedLabel *m_networksTextField = nullptr;
    QPushButton *m_editNetworksButton = nullptr;
    QPointer<HXNetworksEditViewController> m_networksEdit;
    QList<QWidget *> m_scanControls;

    std::optional<HXHostImageList> m_hostImageArray;
    std::optional<QStringList> m_vendorNamesPrepared;
    std::optional<QStringList> m_modelIDs;
    bool m_modelIDsMade = false;
    QList<QMetaObject::Connection> m_observers;
    QList<QMetaObject::Connection> m_objectObservers;
    QPointer<HXHelpViewController> m_help;
    bool m_refreshing = false;
    bool m_refreshPending = false;
};
