#pragma once

#include "ui/mainwindow/HXViewController.h"
#include "ui/widgets/HXElidedLabel.h"

#include <QPointer>

class HXHostButton;
class QFormLayout;
class QGridLayout;
class QGraphicsOpacityEffect;
class QLabel;
#include <QMenu>
class QToolButton;

// The strip below the host list: for the selected host its image and name, its scan, up to
// six rows of facts (vendor, IPv4 address, MAC address, open services, response time, last
// activity; each shown while its "HostDetailView…" user default is true), a favourites
// toggle that shows while the pointer is over the host's button, and a button that opens
// the host menu.
class HXHostDetailViewController : public HXViewController
{
    Q_OBJECT
    Q_PROPERTY(int numberOfSelectedObjects READ numberOfSelectedObjects WRITE setNumberOfSelectedObjects NOTIFY
            numberOfSelectedObjectsChanged)
    Q_PROPERTY(bool multipleHostsOrNoHostSelected READ multipleHostsOrNoHostSelected NOTIFY
            multipleHostsOrNoHostSelectedChanged)

public:
    enum Row { Vendor, IP, MAC, Services, ResponseTime, LastActivity, RowCount };

    explicit HXHostDetailViewController(QWidget *parent = nullptr);

    static QString visibilityKey(Row row);

    int numberOfSelectedObjects() const { return m_numberOfSelectedObjects; }
    // Announced at every write; multipleHostsOrNoHostSelected follows (announced on change).
    void setNumberOfSelectedObjects(int count);
    bool multipleHostsOrNoHostSelected() const { return m_multipleHostsOrNoHostSelected; }

    // An HXElidedLabel but for the services' links.
    QLabel *textField(Row row) const { return m_fields[row]; }
    HXElidedLabel *scanNameTextField() const { return m_scanNameTextField; }
    HXElidedLabel *hostNameTextField() const { return m_hostNameTextField; }
    QToolButton *favoritesButton() const { return m_favoritesButton; }
    QMenu *hostMenu() const { return m_hostMenu; }

    // Shows the host menu under the tools button.
    void showToolsMenu();

Q_SIGNALS:
    void numberOfSelectedObjectsChanged();
    void multipleHostsOrNoHostSelectedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct HXHostDetailViewControllerTestAccess;

    void refresh();
    // The host's image at full size where the values read in full beside it, smaller where not.
    void fitImageToWidth();
    void refreshScanName();
    void updateRowVisibility();
    void fadeFavoritesButton(qreal to);
    // Shown while the pointer is over the host button or the toggle has the keyboard focus, and
    // always for favourites.
    qreal favoritesButtonRestingOpacity() const;
    void toggleFavorite();

    QLabel *m_fields[RowCount] = {};
    QLabel *m_labels[RowCount] = {};
    QFormLayout *m_form = nullptr;
    QWidget *m_rows = nullptr;
    QGridLayout *m_hostLayout = nullptr;
    HXElidedLabel *m_scanNameTextField = nullptr;
    HXElidedLabel *m_hostNameTextField = nullptr;
    HXHostButton *m_hostButton = nullptr;
    QToolButton *m_favoritesButton = nullptr;
    QToolButton *m_toolsButton = nullptr;
    QGraphicsOpacityEffect *m_favoritesOpacity = nullptr;
    QPointer<QMenu> m_hostMenu;
    int m_numberOfSelectedObjects = 0;
    bool m_multipleHostsOrNoHostSelected = true;
    bool m_pointerOverHost = false;
    QList<QMetaObject::Connection> m_observers;
    QList<QMetaObject::Connection> m_hostObservers;
};
