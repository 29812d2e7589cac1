#include "HXDetailSplitViewController.h"

#include "ui/hostlist/FilterBarViewController.h"
#include "HXMainWindowController.h"
#include "HXViewControllerManager.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "model/entities/Scan.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {
const QString kHostDetailsCollapsed = QStringLiteral("hostDetailsCollapsed");
const QString kHostDetailHeight = QStringLiteral("HostDetailHeight");
} // namespace

HXDetailSplitViewController::HXDetailSplitViewController(QWidget *parent)
    : HXSplitViewController(Qt::Vertical, parent)
{
    setObjectName(QStringLiteral("HXDetailSplitViewController"));
    // The help text lies behind the split view: it shows when the split view is hidden.
    m_helpView = new QWidget(this);
    m_helpView->setObjectName(QStringLiteral("helpView"));
    m_helpView->setAutoFillBackground(true);
    m_helpView->setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(m_helpView);
    layout->addStretch(2);
    m_scanNameHelpTextField = new QLabel(m_helpView);
    m_scanNameHelpTextField->setObjectName(QStringLiteral("scanNameHelpTextField"));
    m_scanNameHelpTextField->setAlignment(Qt::AlignCenter);
    m_scanNameHelpTextField->setWordWrap(true);
    QFont title = m_scanNameHelpTextField->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    m_scanNameHelpTextField->setFont(title);
    layout->addWidget(m_scanNameHelpTextField);

    m_helpTextStackView = new QWidget(m_helpView);
    m_helpTextStackView->setObjectName(QStringLiteral("helpTextStackView"));
    auto *stack = new QVBoxLayout(m_helpTextStackView);
    m_helpImage = new QLabel(m_helpTextStackView);
    m_helpImage->setAlignment(Qt::AlignCenter);
    m_helpText = new QLabel(m_helpTextStackView);
    m_helpText->setAlignment(Qt::AlignCenter);
    m_helpText->setWordWrap(true);
    m_helpText->setForegroundRole(QPalette::PlaceholderText);
    m_helpText->setTextFormat(Qt::PlainText);
    stack->addWidget(m_helpImage);
    // No alignment flag on the wrapped label: only then does it get the height its lines
    // need at the width it has. The column is kept to a readable width by the stretches.
    stack->addWidget(m_helpText);
    m_helpOpacity = new QGraphicsOpacityEffect(m_helpTextStackView);
    m_helpOpacity->setOpacity(0.0);
    m_helpTextStackView->setGraphicsEffect(m_helpOpacity);
    m_helpTextStackView->setMaximumWidth(480);
    auto *column = new QHBoxLayout;
    column->addStretch(1);
    column->addWidget(m_helpTextStackView, 100);
    column->addStretch(1);
    layout->addLayout(column);
    layout->addStretch(3);
    m_helpView->lower();
}

void HXDetailSplitViewController::insertSplitViewItem(HXSplitViewItem *item, int index)
{
    if (item->canCollapse()) {
        const QVariant height = defaults()->objectForKey(kHostDetailHeight);
        item->setPreferredThickness(height.isValid() && height.toInt() > 0 ? height.toInt() : 150);
    }
    HXSplitViewController::insertSplitViewItem(item, index);
    // The host detail strip is the collapsible item; it sits below the host list.
    if (!item->canCollapse())
        return;
    m_hostDetailSplitViewItem = item;
    item->setCollapsed(defaults()->boolForKey(kHostDetailsCollapsed));
    connect(item, &HXSplitViewItem::collapsedChanged, this, &HXDetailSplitViewController::hostDetailCollapsedChanged);
}

void HXDetailSplitViewController::viewDidLoad()
{
    HXSplitViewController::viewDidLoad();
    Clock::singleShot(1000, this, [this] { fadeInHelpTextStackView(); });
}

void HXDetailSplitViewController::fadeInHelpTextStackView()
{
    auto *animation = new QPropertyAnimation(m_helpOpacity, "opacity", this);
    animation->setDuration(250);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HXDetailSplitViewController::viewWillAppear()
{
    HXSplitViewController::viewWillAppear();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::DetailSplitViewController, this);
    m_splitViewHidden = false;
    m_helpView->lower();
    for (const QMetaObject::Connection &c : std::as_const(m_observers))
        disconnect(c);
    m_observers.clear();
    if (HXTreeController *tree = scansTreeController()) {
        m_observers << connect(
            tree, &HXTreeController::selectionChanged, this, &HXDetailSplitViewController::selectionChanged);
        m_observers << connect(tree, &HXTreeController::selectionValueChanged, this, [this](const QString &key) {
            if (key.isEmpty() || key == QLatin1String("name") || key == QLatin1String("isEmptyScanText"))
                updateHelpText();
        });
    }
    if (HXArrayController *hosts = hostsArrayController())
        m_observers << connect(
            hosts, &HXArrayController::contentChanged, this, &HXDetailSplitViewController::arrangedObjectsChanged);
    updateHelpText();
    arrangedObjectsChanged();
}

void HXDetailSplitViewController::viewWillDisappear()
{
    HXSplitViewController::viewWillDisappear();
    for (const QMetaObject::Connection &c : std::as_const(m_observers))
        disconnect(c);
    m_observers.clear();
    HXViewControllerManager::sharedInstance()->clearSlot(HXViewControllerManager::DetailSplitViewController);
}

void HXDetailSplitViewController::arrangedObjectsChanged()
{
    HXTreeController *tree = scansTreeController();
    auto *scan = tree ? qobject_cast<Scan *>(tree->selectedObject()) : nullptr;
    bool hide = false;
    if (scan) {
        const std::optional<QList<Device *>> hosts = scan->hosts();
        hide = !hosts || hosts->isEmpty();
    }
    // Hidden without a hide event for the panes: the help view is raised over them.
    if (hide)
        m_helpView->raise();
    else
        m_helpView->lower();
    m_splitViewHidden = hide;
}

void HXDetailSplitViewController::selectionChanged()
{
    if (HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController())
        if (QLineEdit *search = controller->searchField())
            search->clear();
    if (HXArrayController *hosts = hostsArrayController())
        hosts->setFilterPredicate(std::nullopt);
    if (auto *filterBar = HXViewControllerManager::sharedInstance()->slotAs<FilterBarViewController>(
            HXViewControllerManager::FilterBarViewController))
        filterBar->rebuildScanButtons();
    arrangedObjectsChanged();
}

void HXDetailSplitViewController::updateHelpText()
{
    HXTreeController *tree = scansTreeController();
    ManagedObject *selected = tree ? tree->selectedObject() : nullptr;
    auto *scan = qobject_cast<Scan *>(selected);
    if (!selected)
        m_scanNameHelpTextField->setText(QStringLiteral("No Scan has been selected."));
    else
        m_scanNameHelpTextField->setText(scan ? scan->name().value_or(QString()) : QString());
    m_helpText->setText(scan ? scan->isEmptyScanText() : QString());
    const QIcon image = scan ? scan->isEmptyScanImage() : QIcon();
    m_helpImage->setPixmap(image.isNull() ? QPixmap() : image.pixmap(64, 64));
}

void HXDetailSplitViewController::hostDetailCollapsedChanged(bool collapsed)
{
    defaults()->setBool(collapsed, kHostDetailsCollapsed);
    if (ApplicationServices *delegate = appDelegate())
        delegate->updateHostDetailsToggleTitle(collapsed);
}

void HXDetailSplitViewController::toggleHostDetail()
{
    if (m_hostDetailSplitViewItem)
        m_hostDetailSplitViewItem->setCollapsedAnimated(!m_hostDetailSplitViewItem->isCollapsed());
}

void HXDetailSplitViewController::splitViewDidResizeSubviews()
{
    if (!m_hostDetailSplitViewItem || m_hostDetailSplitViewItem->isCollapsed() || !isVisible())
        return;
    const int height = thicknessOfItem(m_hostDetailSplitViewItem);
    if (height > 0 && height != defaults()->objectForKey(kHostDetailHeight).toInt())
        defaults()->setInteger(height, kHostDetailHeight);
}

void HXDetailSplitViewController::resizeEvent(QResizeEvent *event)
{
    HXSplitViewController::resizeEvent(event);
    m_helpView->setGeometry(rect());
}
