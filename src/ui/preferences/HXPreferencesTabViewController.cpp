#include "HXPreferencesTabViewController.h"

#include "HXAdvancedPreferencesViewController.h"
#include "HXHostPreferencesViewController.h"
#include "HXNotificationPreferencesViewController.h"
#include "HXScanPreferencesViewController.h"
#include "OSBGeneralPreferencesViewController.h"
#include "OSBRulesPreferencesViewController.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/widgets/WindowPlacement.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolBar>
#include <QWindow>

static void initPreferencesResources()
{
    Q_INIT_RESOURCE(preferences);
}

HXPreferencesTabViewController::HXPreferencesTabViewController(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("PreferencesWindow"));
    setWindowTitle(tr("Preferences"));
    setUnifiedTitleAndToolBarOnMac(true);
    initPreferencesResources();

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
        { new HXNotificationPreferencesViewController, tr("Notifications"), "preferences-system-notifications" },
        { new OSBRulesPreferencesViewController, tr("Rules"), "view-list-bullet" },
        { new HXScanPreferencesViewController, tr("Scan"), "network-wired" },
        { new HXHostPreferencesViewController, tr("Host Naming"), "computer" },
        { new HXAdvancedPreferencesViewController, tr("Advanced"), "preferences-other" },
    };
    for (const Tab &tab : tabs) {
        const int index = int(m_panes.size());
        m_panes << tab.pane;
        m_stack->addWidget(tab.pane);
        // The theme's icon, else the drawing shipped with the application.
        const QString icon = QString::fromLatin1(tab.icon);
        QAction *action = toolbar->addAction(
            hxicons::themeIcon(icon, QStringLiteral(":/preferences/%1.svg").arg(icon)), tab.label);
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

    // Closed from the keyboard as any desktop window.
    QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence &key : { QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape) })
        if (!closeKeys.contains(key))
            closeKeys << key;
    for (const QKeySequence &key : std::as_const(closeKeys)) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setObjectName(QStringLiteral("closePreferencesShortcut"));
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

void HXPreferencesTabViewController::showOver(const QWidget *mainWindow)
{
    if (!isVisible()) {
        // Centred over the main window, else on the primary screen, and kept within that
        // screen's free area.
        const bool overWindow = mainWindow && mainWindow->isVisible();
        QScreen *screen = overWindow ? mainWindow->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect placed(QPoint(), size());
            placed.moveCenter(overWindow ? mainWindow->geometry().center() : screen->availableGeometry().center());
            if (windowHandle())
                windowHandle()->setScreen(screen);
            WindowPlacement::setGeometryOnScreen(this, placed);
        }
    }
    show();
    raise();
    activateWindow();
}

void HXPreferencesTabViewController::selectPane(int index)
{
    if (index < 0 || index >= m_panes.size())
        return;
    m_tabs.at(index)->setChecked(true);
    m_stack->setCurrentIndex(index);
}
