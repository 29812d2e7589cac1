#include "StatusMenuController.h"

#include "AppDelegate.h"
#include "model/HXImportController.h"
#include "model/ImageResources.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/SqlSortOrder.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/DDArrowView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <algorithm>

namespace {

const QString kEnableStatusMenu = QStringLiteral("EnableStatusMenu");
const QString kArrowShownNumberOfTimes = QStringLiteral("arrowShownNumberOfTimes");
constexpr int kMaxArrowShowings = 4;
constexpr int kArrowDelayMs = 400;

QIcon statusBarIcon()
{
    const QIcon icon = hxImageNamed(QStringLiteral("StatusBarIcon"));
    return icon.isNull() ? QIcon(QStringLiteral(":/icons/halvexo.svg")) : icon;
}

// The host's icon at 17 × 17 with its status image as a badge in the lower right corner: a
// tray menu item has one image, and desktop menus draw their own check marks.
QIcon favoriteImage(const QIcon &hostImage, const QIcon &statusImage)
{
    if (hostImage.isNull())
        return statusImage;
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap canvas(QSize(17, 17) * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    hostImage.paint(&painter, QRect(0, 0, 17, 17));
    if (!statusImage.isNull())
        statusImage.paint(&painter, QRect(9, 9, 8, 8));
    painter.end();
    return QIcon(canvas);
}

} // namespace

StatusMenuController::StatusMenuController(AppDelegate *delegate)
    : QObject(delegate)
    , m_delegate(delegate)
{
    m_statusBarMenu = new QMenu;
    m_statusBarMenu->setObjectName(QStringLiteral("statusBarMenu"));
    connect(m_statusBarMenu, &QMenu::aboutToShow, this, &StatusMenuController::rebuildStatusBarMenu);

    m_statusMenuOnlyAction = new QAction(QStringLiteral("Show in System Tray &Only"), this);
    m_statusMenuOnlyAction->setObjectName(QStringLiteral("showStatusMenuOnly"));
    connect(m_statusMenuOnlyAction, &QAction::triggered, this, &StatusMenuController::showStatusMenuOnly);
}

StatusMenuController::~StatusMenuController()
{
    stopObservingDefaults();
    delete m_arrowWindow;
    delete m_statusItem;
    delete m_statusBarMenu;
}

DDArrowView *StatusMenuController::arrowWindow() const
{
    return m_arrowWindow;
}

void StatusMenuController::observeDefaults()
{
    if (m_defaultsObserver)
        return;
    m_defaultsObserver = connect(m_delegate->defaults(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == kEnableStatusMenu)
            updateStatusItem();
    });
}

void StatusMenuController::stopObservingDefaults()
{
    disconnect(m_defaultsObserver);
    m_defaultsObserver = {};
}

void StatusMenuController::updateStatusItem()
{
    const bool enabled = m_delegate->defaults()->boolForKey(kEnableStatusMenu);
    updateStatusMenuOnlyAction();
    if (enabled && !m_noTrayLogged && !m_delegate->isSystemTrayAvailable()) {
        m_noTrayLogged = true;
        hxLog(
            QStringLiteral("No system tray: the status item cannot be shown; closing the main window quits Halvexo."));
    }
    if (enabled && !m_statusItem) {
        m_statusItem = new QSystemTrayIcon(statusBarIcon());
        m_statusItem->setToolTip(QStringLiteral("Halvexo"));
        m_statusItem->setContextMenu(m_statusBarMenu);
        // A left click opens the window, as the menu's first item does.
        connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_delegate->showMainWindow();
        });
        m_statusItem->show();
    } else if (!enabled && m_statusItem) {
        m_statusItem->hide();
        m_statusItem->setContextMenu(nullptr);
        m_statusItem->deleteLater();
        m_statusItem = nullptr;
    }
}

bool StatusMenuController::hasVisibleStatusItem() const
{
    return m_statusItem && m_statusItem->isVisible() && m_delegate->isSystemTrayAvailable();
}

void StatusMenuController::updateStatusMenuOnlyAction()
{
    const bool tray = m_delegate->isSystemTrayAvailable();
    m_statusMenuOnlyAction->setEnabled(tray);
    const QString tip = tray ? QStringLiteral("Close the main window and keep Halvexo in the system tray")
                             : QStringLiteral("The desktop shows no system tray: the main window stays open");
    m_statusMenuOnlyAction->setToolTip(tip);
    m_statusMenuOnlyAction->setStatusTip(tip);
}

void StatusMenuController::rebuildStatusBarMenu()
{
    m_statusBarMenu->clear();
    if (HXImportController::sharedInstance()->isDoingAnImport()) {
        m_statusBarMenu->addAction(QStringLiteral("Doing an import…"))->setEnabled(false);
        return;
    }
    m_statusBarMenu->addAction(QStringLiteral("Open Halvexo"), this, [this] { m_delegate->showMainWindow(); })
        ->setObjectName(QStringLiteral("showMainWindow"));
    m_statusBarMenu->addSeparator();

    Scan *favorites = m_delegate->hasStore() ? m_delegate->favoritesScan() : nullptr;
    if (const std::optional<QList<Device *>> members = favorites ? favorites->hosts() : std::nullopt) {
        QList<Device *> hosts;
        for (Device *host : *members)
            if (host && !host->isDeleted())
                hosts << host;
        if (hosts.isEmpty()) {
            m_statusBarMenu->addAction(QStringLiteral("No Hosts have been added to the Favorites."))->setEnabled(false);
        } else {
            // 192.168.1.9 before 192.168.1.10; hosts without an address go last (they get no item).
            const QCollator &collator = SqlSortOrder::localizedCollator();
            std::stable_sort(hosts.begin(), hosts.end(), [&](Device *a, Device *b) {
                const QString x = a->ip(), y = b->ip();
                if (x.isEmpty() != y.isEmpty())
                    return y.isEmpty();
                return collator.compare(x, y) < 0;
            });
            for (Device *host : std::as_const(hosts)) {
                const QString ip = host->ip(), name = host->name();
                if (ip.isEmpty() || name.isEmpty())
                    continue;
                QAction *item = m_statusBarMenu->addAction(ip + QStringLiteral(" | ") + name);
                item->setIcon(favoriteImage(host->image(), host->statusImage()));
                item->setIconVisibleInMenu(true);
                item->setData(host->statusImageName());
                connect(item, &QAction::triggered, this,
                    [this, guarded = QPointer<Device>(host)] { revealHostInFavoritesList(guarded); });
            }
        }
    }
    m_statusBarMenu->addSeparator();
    m_statusBarMenu->addAction(QStringLiteral("Quit Halvexo"), this, [this] { m_delegate->terminate(); })
        ->setObjectName(QStringLiteral("terminate"));
}

void StatusMenuController::revealHostInFavoritesList(Device *host)
{
    Scan *favorites = host && m_delegate->hasStore() ? m_delegate->favoritesScan() : nullptr;
    if (!favorites)
        return;
    m_delegate->showMainWindow();
    m_delegate->setAutomaticallySelectLastScan(false);
    HXTreeController *tree = m_delegate->scansTreeController();
    const std::optional<QList<int>> path = tree->indexPathOfObject(favorites);
    if (!path || !tree->setSelectionIndexPath(*path))
        return;
    HXArrayController *hosts = m_delegate->hostsArrayController();
    hosts->setSelectedObjects({ host });
    if (QAbstractItemView *view = hosts->tableView()) {
        const QList<int> rows = hosts->selectionIndexes();
        if (!rows.isEmpty())
            view->scrollTo(view->model()->index(rows.first(), 0));
    }
}

void StatusMenuController::showStatusMenuOnly()
{
    UserDefaults *defaults = m_delegate->defaults();
    defaults->setBool(true, kEnableStatusMenu);
    updateStatusItem(); // at once, also before the defaults are observed
    // Without a tray nothing would be left to bring the application back: the window stays.
    if (!hasVisibleStatusItem()) {
        hxLog(QStringLiteral("No system tray: Halvexo keeps its main window."));
        return;
    }
    m_delegate->setTrayOnly(true);
    if (QMainWindow *window = m_delegate->mainWindow())
        window->close();

    const qint64 shown = defaults->integerForKey(kArrowShownNumberOfTimes);
    if (shown + 1 > kMaxArrowShowings)
        return;
    defaults->setInteger(shown + 1, kArrowShownNumberOfTimes);
    Clock::singleShot(kArrowDelayMs, this, [this] { startArrowAnimation(); });
}

void StatusMenuController::startArrowAnimation()
{
    if (!m_statusItem)
        return;
    // Some trays (StatusNotifierItem hosts) do not tell where the item is: no arrow then.
    const QRect item = m_statusItem->geometry();
    const QScreen *screen = item.isValid() ? QGuiApplication::screenAt(item.center()) : nullptr;
    if (!screen)
        return;
    // The arrow points up: it needs the item in the upper half of its screen.
    if (item.center().y() > screen->geometry().center().y())
        return;
    if (!m_arrowWindow) {
        m_arrowWindow = new DDArrowView;
        m_arrowWindow->setObjectName(QStringLiteral("arrowWindow"));
        m_arrowWindow->resize(73, 333);
    }
    // Centred under the item, kept on the screen when the item sits at its edge.
    const QRect area = screen->geometry();
    const int x = std::clamp(
        item.center().x() - m_arrowWindow->width() / 2, area.left(), area.right() + 1 - m_arrowWindow->width());
    m_arrowWindow->move(x, item.bottom() + 1);
    m_arrowWindow->addMoveAnimation();
    m_arrowWindow->show();
    m_arrowWindow->raise();
}
