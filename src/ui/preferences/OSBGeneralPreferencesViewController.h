#pragma once

#include "ui/mainwindow/HXViewController.h"

#include <QHash>
#include <QStringList>

class QCheckBox;
class QComboBox;

// The general pane: start at login (an XDG autostart entry), the application that opens each
// URL scheme of a host's services, and the automatic update check.
class OSBGeneralPreferencesViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit OSBGeneralPreferencesViewController(QWidget *parent = nullptr);

    // Key words of the schemes, in the pane's order ("FTP", "SSH", "Telnet", ...).
    static QStringList keyWords();

    bool isLoginItem() const;
    void setIsLoginItem(bool enabled);

    // Fills the popups from the handler lists and the stored defaults.
    void updateDefaultApplications();
    // Stores the chosen entry of the popup.
    void selectDefaultApplication(QComboBox *popup);

    // Without a release feed there is nothing to check: the box is off and says why.
    void setUpdateCheckAvailable(bool available);

    QCheckBox *checkForUpdatesCheckBox() const { return m_checkForUpdatesCheckBox; }
    // The popup of a key word, found by its object name "<keyword lower>ApplicationsPopUpButton".
    QComboBox *popUpButton(const QString &keyWord) const;

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    friend struct OSBGeneralPreferencesViewControllerTestAccess;

    QCheckBox *m_loginCheckBox = nullptr;
    QCheckBox *m_checkForUpdatesCheckBox = nullptr;
    // key word -> desktop ids of the scheme's handlers
    QHash<QString, QStringList> m_urlTypes;
    bool m_filling = false;
    bool m_updateCheckAvailable = false;
};
