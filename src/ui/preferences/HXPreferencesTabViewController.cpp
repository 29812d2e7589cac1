#include "HXPreferencesTabViewController.h"

#include "HXAdvancedPreferencesViewController.h"
#include "HXHostPreferencesViewController.h"
#include "HXNotificationPreferencesViewController.h"
#include "HXScanPreferencesViewController.h"
#include "OSBGeneralPreferencesViewController.h"
#include "OSBRulesPreferencesViewController.h"

#include <QActionGroup>
#include <QIcon>
#include <QStackedWidget>
#include <QToolBar>

HXPreferencesTabViewController::HXPreferencesTabViewController(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("PreferencesWindow"));
    setWindowTitle(tr("Preferences"));
    setUnifiedTitleAndToolBarOnMac(true);

    m_stack = new QStackedWidget(this);
    setCentralWidget(m_stack);

    QToolBar *toolbar = addToolBar(tr("Preferences"));
    toolbar->setObjectName(QStringLiteral("preferencesToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto *group = new QActionGroup(this);
    group->setExclusive(true);

    struct Tab
    {
        HXViewController *pane;
        QString label;
        const char *icon;
    };
    const Tab tabs[] = {
        { new OSBGeneralPreferencesViewController, tr("General"), "preferences-system" },
        { new HXNotificationPreferencesViewController, tr("Notifications"), "preferences-desktop-notification" },
        { new OSBRulesPreferencesViewController, tr("Rules"), "view-list-details" },
        { new HXScanPreferencesViewController, tr("Scan"), "network-wired" },
        { new HXHostPreferencesViewController, tr("Host Naming"), "computer" },
        { new HXAdvancedPreferencesViewController, tr("Advanced"), "preferences-other" },
    };
    for (const Tab &tab : tabs) {
        const int index = int(m_panes.size());
        m_panes << tab.pane;
        m_stack->addWidget(tab.pane);
        QAction *action = toolbar->addAction(QIcon::fromTheme(QString::fromLatin1(tab.icon)), tab.label);
        action->setCheckable(true);
        action->setObjectName(QStringLiteral("preferencesTab%1").arg(index));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, index] { selectPane(index); });
        m_tabs << action;
    }
    for (HXViewController *pane : m_panes)
        pane->loadViewIfNeeded();
    selectPane(General);
    resize(720, 520);
}

void HXPreferencesTabViewController::selectPane(int index)
{
    if (index < 0 || index >= m_panes.size())
        return;
    m_tabs.at(index)->setChecked(true);
    m_stack->setCurrentIndex(index);
}

int HXPreferencesTabViewController::selectedPane() const
{
    return m_stack->currentIndex();
}
