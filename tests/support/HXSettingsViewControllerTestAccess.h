#pragma once

#include "ui/inspector/HXSettingsViewController.h"

// The settings pane's controls and state that tests reach and the application does not.
struct HXSettingsViewControllerTestAccess
{
    using Pane = HXSettingsViewController;

    static QComboBox *modelIDComboBox(const Pane *pane) { return pane->m_modelIDComboBox; }
    static QLineEdit *sshPasswordTextField(const Pane *pane) { return pane->m_sshPasswordTextField; }
    static QCheckBox *monitorCheckBox(const Pane *pane) { return pane->m_monitorCheckBox; }
    static QLineEdit *sshPortTextField(const Pane *pane) { return pane->m_sshPortTextField; }
    static QLineEdit *telnetPortTextField(const Pane *pane) { return pane->m_telnetPortTextField; }
    static QLineEdit *wolPortTextField(const Pane *pane) { return pane->m_wolPortTextField; }
    static QCheckBox *sendViaIPOrDomainCheckBox(const Pane *pane) { return pane->m_sendViaIPOrDomainCheckBox; }
    static QLineEdit *ipOrDomainTextField(const Pane *pane) { return pane->m_ipOrDomainTextField; }
    static QCheckBox *wakeOnLANCheckBox(const Pane *pane) { return pane->m_wakeOnLANCheckBox; }
    // The message under a field: its text's problem, or what a command found missing; hidden
    // while there is neither.
    static QLabel *validationMessage(const Pane *pane, QWidget *field) { return pane->m_messages.value(field); }
    static QLabel *monitoringIntervallTextField(const Pane *pane) { return pane->m_monitoringIntervallTextField; }
    static QCheckBox *scanOptionCheckBox(const Pane *pane, Pane::ScanOption option) { return pane->m_options[option]; }
    static HXElidedLabel *networksTextField(const Pane *pane) { return pane->m_networksTextField; }
    static QPushButton *editNetworksButton(const Pane *pane) { return pane->m_editNetworksButton; }
    // The vendor table's names once prepared off the main thread.
    static bool vendorNamesArePrepared(const Pane *pane) { return pane->m_vendorNamesPrepared.has_value(); }
};
