#include "HXScanTableCellView.h"

#include "model/ScanEngine.h"
#include "model/SharedFonts.h"
#include "model/entities/Header.h"
#include "model/entities/Scan.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/models/ObjectListModel.h"
#include "ui/widgets/HXProgressIndicatorView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr int iconSize = 16;
constexpr int pieSize = 16;
constexpr int leadingMargin = 2;
constexpr int trailingMargin = 6;
constexpr int gap = 6;

ManagedObject *objectOf(const QModelIndex &index)
{
    return qobject_cast<ManagedObject *>(index.data(hxroles::Object).value<QObject *>());
}

// The theme icon of a kind.
QString themeIconName(ScanType type, bool monitored)
{
    switch (type) {
    case ScanType::AllHosts:
        return QStringLiteral("network-workgroup");
    case ScanType::MonitoringList:
        return QStringLiteral("view-reveal");
    case ScanType::Favorites:
        return QStringLiteral("starred");
    case ScanType::Sandbox:
        return QStringLiteral("computer");
    case ScanType::NetworksOverview:
        return QStringLiteral("preferences-system-network");
    case ScanType::Services:
        return QStringLiteral("network-server");
    case ScanType::BonjourBrowser:
        return QStringLiteral("emblem-shared");
    case ScanType::NetworkScan:
        return monitored ? QStringLiteral("emblem-synchronizing") : QStringLiteral("network-wired");
    case ScanType::Custom:
        return monitored ? QStringLiteral("emblem-synchronizing") : QStringLiteral("network-transmit-receive");
    case ScanType::Folder:
        return QStringLiteral("folder");
    case ScanType::SmartFolder:
        return QStringLiteral("folder-saved-search");
    }
    return QString();
}

// Kinds whose image tells whether they can be scanned now; the others never can, or
// always look the same.
bool showsAsUnscannable(const Scan *scan)
{
    const std::optional<ScanType> kind = scan->type();
    if (!kind || scan->isAllHostsOrMonitoringScan() || scan->isFakeScan() || *kind == ScanType::Favorites)
        return false;
    return !scan->looksScannable();
}

} // namespace

HXScanTableCellView::HXScanTableCellView(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

HXScanTableCellView::~HXScanTableCellView()
{
    for (State &s : m_states)
        if (s.animation)
            s.animation->stop();
}

HXScanTableCellView::State &HXScanTableCellView::state(const Scan *scan) const
{
    return m_states[scan];
}

void HXScanTableCellView::watch(Scan *scan)
{
    if (!scan || m_states.contains(scan))
        return;
    state(scan);
    connect(scan, &ManagedObject::valueChanged, this, [this, scan](const QString &key) {
        if (key == QLatin1String("isRefreshing") || key == QLatin1String("isWaitingToRefresh"))
            refreshStateChanged(scan);
        else if (key == QLatin1String("refreshProgress") || key == QLatin1String("isScannable")
            || key == QLatin1String("typeImage") || key == QLatin1String("name"))
            Q_EMIT rowNeedsUpdate(scan);
    });
    connect(scan, &QObject::destroyed, this, [this, scan] {
        State s = m_states.take(scan);
        if (s.animation)
            s.animation->stop();
    });
    updateProgressView(scan, false);
}

void HXScanTableCellView::setHoveredScan(Scan *scan)
{
    if (m_hovered == scan)
        return;
    QPointer<Scan> before = m_hovered;
    m_hovered = scan;
    if (before) {
        updateProgressView(before, false);
        Q_EMIT rowNeedsUpdate(before);
    }
    if (scan) {
        watch(scan);
        updateProgressView(scan, false);
        Q_EMIT rowNeedsUpdate(scan);
    }
}

void HXScanTableCellView::refreshStateChanged(Scan *scan)
{
    updateProgressView(scan, true);
    Q_EMIT rowNeedsUpdate(scan);
}

void HXScanTableCellView::updateProgressView(Scan *scan, bool animated)
{
    if (!scan)
        return;
    State &s = state(scan);
    const bool busy = scan->isRefreshing() && scan->numberOfAddressesBeingScanned() >= 2;
    const bool hovered = m_hovered == scan;
    if (!busy && !hovered) {
        if (!s.shown)
            return;
        s.shown = false;
        if (animated) {
            animateOpacity(scan, 0.0);
        } else {
            if (s.animation)
                s.animation->stop();
            s.opacity = 0.0;
        }
        return;
    }
    if (hovered && !scan->isRefreshable())
        return;
    if (s.shown)
        return;
    s.shown = true;
    if (animated && scan->ipRange().size() >= fadeInMinimumAddresses) {
        animateOpacity(scan, 1.0);
    } else {
        if (s.animation)
            s.animation->stop();
        s.opacity = 1.0;
    }
}

void HXScanTableCellView::animateOpacity(Scan *scan, double to)
{
    State &s = state(scan);
    if (s.animation)
        s.animation->stop();
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(fadeDuration);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(s.opacity);
    animation->setEndValue(to);
    QPointer<Scan> guarded(scan);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, guarded](const QVariant &value) {
        if (!guarded || !m_states.contains(guarded))
            return;
        state(guarded).opacity = value.toDouble();
        Q_EMIT rowNeedsUpdate(guarded);
    });
    s.animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool HXScanTableCellView::isProgressShown(const Scan *scan) const
{
    return m_states.value(scan).shown;
}

double HXScanTableCellView::progressOpacity(const Scan *scan) const
{
    return m_states.value(scan).opacity;
}

bool HXScanTableCellView::isButtonShown(const Scan *scan) const
{
    // The button sits on the pie: it shows only where the pie is not transparent.
    return scan && m_hovered == scan && progressOpacity(scan) > 0.0;
}

HXScanTableCellView::ButtonState HXScanTableCellView::buttonState(const Scan *scan) const
{
    return scan && scan->isRefreshingOrWaiting() ? ButtonState::Stop : ButtonState::Refresh;
}

void HXScanTableCellView::startStopScanProgress(Scan *scan)
{
    if (!scan)
        return;
    if (scan->isRefreshingOrWaiting()) {
        scan->stopRefreshing();
        return;
    }
    ScanEngine *engine = ScanEngine::shared();
    const PingTargetList targets = scan->ipRange();
    if (DDSimpleMassivePing *sweep = engine->prepareMassivePing(scan->objectID(), targets)) {
        sweep->setShouldDoAQuickScan(false);
        engine->addMassivePingOperation(sweep, targets);
    }
}

bool HXScanTableCellView::canRename(const Scan *scan)
{
    return scan && !scan->isDeleted() && scan->type() && !scan->isGeneralScan();
}

bool HXScanTableCellView::renameScan(Scan *scan, const QString &text)
{
    const QString name = text.trimmed();
    if (!canRename(scan) || name.isEmpty() || name == scan->name().value_or(QString()))
        return false;
    scan->setName(name);
    return true;
}

QIcon HXScanTableCellView::iconForScan(const Scan *scan)
{
    if (!scan || !scan->type())
        return QIcon();
    const QIcon own = scan->typeImage();
    if (!own.isNull())
        return own;
    return hxicons::themeIcon(themeIconName(*scan->type(), scan->isMonitoring()));
}

QRect HXScanTableCellView::buttonRect(const QRect &rowRect) const
{
    return QRect(
        rowRect.right() - trailingMargin - pieSize + 1, rowRect.center().y() - pieSize / 2 + 1, pieSize, pieSize);
}

QRect HXScanTableCellView::textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect r = option.rect;
    int left = r.left() + leadingMargin + iconSize + gap;
    int right = r.right() - trailingMargin;
    // The name ends before the ring whenever the ring is drawn, fading ones included.
    if (auto *scan = qobject_cast<Scan *>(objectOf(index));
        scan && (isProgressShown(scan) || progressOpacity(scan) > 0.0))
        right = buttonRect(r).left() - gap;
    return QRect(QPoint(left, r.top()), QPoint(right, r.bottom()));
}

QSize HXScanTableCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool header = qobject_cast<Header *>(objectOf(index)) != nullptr;
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(header ? headerRowHeight : scanRowHeight);
    return size;
}

void HXScanTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    ManagedObject *object = objectOf(index);
    if (auto *scan = qobject_cast<Scan *>(object))
        paintScan(painter, option, index, scan);
    else if (object)
        paintHeader(painter, option, object);
    // The current row while the list has the keyboard focus: an outline inside the row that
    // stands out from the selection as from the plain rows.
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
        painter->restore();
    }
}

void HXScanTableCellView::paintHeader(
    QPainter *painter, const QStyleOptionViewItem &option, ManagedObject *object) const
{
    auto *header = qobject_cast<Header *>(object);
    if (!header)
        return;
    painter->save();
    QFont font = sharedfonts::smallBoldFont();
    painter->setFont(font);
    QColor color = option.palette.color(QPalette::Active, QPalette::PlaceholderText);
    painter->setPen(color);
    const QRect r = option.rect.adjusted(leadingMargin, 0, -trailingMargin, 0);
    const QString text = QFontMetrics(font).elidedText(header->name(), Qt::ElideRight, r.width());
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

void HXScanTableCellView::paintScan(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index, Scan *scan) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The row's background: hover and selection as the style draws them.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    const QColor textColor = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    const QRect r = option.rect;
    const QRect iconRect(r.left() + leadingMargin, r.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    const QIcon icon = iconForScan(scan);
    const QIcon::Mode mode = showsAsUnscannable(scan) ? QIcon::Disabled : (selected ? QIcon::Selected : QIcon::Normal);
    icon.paint(painter, iconRect, Qt::AlignCenter, mode);

    const QFont font = scan->isNetworkScanFont();
    painter->setFont(font);
    painter->setPen(textColor);
    const QRect text = textRect(option, index);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(scan->name().value_or(QString()), Qt::ElideRight, text.width()));

    const double opacity = progressOpacity(scan);
    if (opacity > 0.0) {
        const QRect button = buttonRect(r);
        painter->setOpacity(opacity);
        if (m_hovered == scan) {
            const QIcon glyph
                = hxicons::themeIcon(buttonState(scan) == ButtonState::Stop ? QStringLiteral("process-stop")
                                                                            : QStringLiteral("view-refresh"));
            glyph.paint(painter, button, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
        } else {
            QPalette palette = option.palette;
            const QColor color = selected ? palette.color(group, QPalette::HighlightedText)
                                          : HXProgressIndicatorView::colorForPalette(palette);
            HXProgressIndicatorView::paint(painter, QRectF(button), scan->refreshProgress(), color);
        }
    }
    painter->restore();
}

bool HXScanTableCellView::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    auto *scan = qobject_cast<Scan *>(objectOf(index));
    if (!scan
        || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
            && event->type() != QEvent::MouseButtonDblClick))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const bool onButton = mouse->button() == Qt::LeftButton && isButtonShown(scan)
        && buttonRect(option.rect).adjusted(-2, -2, 2, 2).contains(mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        m_pressed = onButton ? scan : nullptr;
        return onButton;
    }
    const bool clicked = onButton && m_pressed == scan;
    m_pressed = nullptr;
    if (clicked)
        startStopScanProgress(scan);
    return clicked;
}
