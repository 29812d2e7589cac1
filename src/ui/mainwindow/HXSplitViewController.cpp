#include "HXSplitViewController.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <numeric>

namespace {

// A hairline between the panes, in the palette's own colour. Painted by the handle rather
// than by a style sheet: a style sheet on the splitter re-polishes every pane's widgets as
// they are put in.
class HairlineHandle : public QSplitterHandle
{
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), palette().mid()); }
};

class HairlineSplitter : public QSplitter
{
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle *createHandle() override { return new HairlineHandle(orientation(), this); }
};

} // namespace

HXSplitViewItem::HXSplitViewItem(HXViewController *viewController, bool canCollapse, QObject *parent)
    : QObject(parent)
    , m_viewController(viewController)
    , m_canCollapse(canCollapse)
{
}

void HXSplitViewItem::setCollapsed(bool collapsed)
{
    if (!m_canCollapse || collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    if (m_owner)
        m_owner->applyCollapse(this, false);
    Q_EMIT collapsedChanged(collapsed);
}

void HXSplitViewItem::setCollapsedAnimated(bool collapsed)
{
    if (!m_canCollapse || collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    if (m_owner)
        m_owner->applyCollapse(this, true);
    Q_EMIT collapsedChanged(collapsed);
}

HXSplitViewController::HXSplitViewController(Qt::Orientation orientation, QWidget *parent)
    : HXViewController(parent)
    , m_splitter(new HairlineSplitter(orientation, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    connect(m_splitter, &QSplitter::splitterMoved, this, &HXSplitViewController::splitterMoved);
}

HXSplitViewItem *HXSplitViewController::addSplitViewItem(HXViewController *viewController, bool canCollapse)
{
    auto *item = new HXSplitViewItem(viewController, canCollapse, this);
    insertSplitViewItem(item, int(m_items.size()));
    return item;
}

void HXSplitViewController::insertSplitViewItem(HXSplitViewItem *item, int index)
{
    item->m_owner = this;
    m_items.insert(index, item);
    m_expandedSizes.insert(index, item->preferredThickness());
    m_splitter->insertWidget(index, item->viewController());
    m_splitter->setCollapsible(index, item->canCollapse());
    m_splitter->setStretchFactor(index, item->canCollapse() ? 0 : 1);
    if (m_laidOut)
        layOutItems();
}

int HXSplitViewController::thicknessOfItem(const HXSplitViewItem *item) const
{
    const int i = int(m_items.indexOf(const_cast<HXSplitViewItem *>(item)));
    if (i < 0)
        return 0;
    if (!m_laidOut)
        return item->isCollapsed() ? 0 : qMax(0, m_expandedSizes.value(i));
    return m_splitter->sizes().value(i);
}

void HXSplitViewController::resizeEvent(QResizeEvent *event)
{
    HXViewController::resizeEvent(event);
    if (!m_laidOut && !event->size().isEmpty()) {
        m_laidOut = true;
        layOutItems();
    }
    splitViewDidResizeSubviews();
}

// Collapsible items and items with a preferred size take their own size (0 when
// collapsed); the others share the rest.
void HXSplitViewController::layOutItems()
{
    const int total = m_splitter->orientation() == Qt::Horizontal ? m_splitter->width() : m_splitter->height();
    QList<int> sizes;
    int fixed = 0, flexible = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const HXSplitViewItem *item = m_items.at(i);
        if (item->canCollapse() || item->preferredThickness() >= 0) {
            int size = item->canCollapse() ? (item->isCollapsed() ? 0 : m_expandedSizes.value(i))
                                           : item->preferredThickness();
            if (size < 0) {
                const QSize hint = item->viewController()->sizeHint();
                size = m_splitter->orientation() == Qt::Horizontal ? hint.width() : hint.height();
            }
            sizes << size;
            fixed += size;
        } else {
            sizes << -1;
            ++flexible;
        }
    }
    const int share = flexible ? qMax(0, total - fixed) / flexible : 0;
    for (int &s : sizes)
        if (s < 0)
            s = share;
    m_applying = true;
    m_splitter->setSizes(sizes);
    m_applying = false;
}

void HXSplitViewController::applyCollapse(HXSplitViewItem *item, bool animated)
{
    const int i = int(m_items.indexOf(item));
    if (i < 0)
        return;
    if (m_animation)
        m_animation->stop();
    if (item->isCollapsed()) {
        const int current = m_laidOut ? m_splitter->sizes().value(i) : 0;
        if (current > 0)
            m_expandedSizes[i] = current;
    }
    if (!m_laidOut)
        return;
    if (!animated || !isVisible()) {
        layOutItems();
        splitViewDidResizeSubviews();
        return;
    }
    // Grow or shrink the item's size over a short time; the flexible items follow.
    const bool collapsing = item->isCollapsed();
    const int from = m_splitter->sizes().value(i);
    const int to = collapsing ? 0 : qMax(1, m_expandedSizes.value(i));
    auto *animation = new QVariantAnimation(this);
    m_animation = animation;
    animation->setDuration(160);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, i](const QVariant &value) {
        QList<int> sizes = m_splitter->sizes();
        const int total = std::accumulate(sizes.cbegin(), sizes.cend(), 0);
        const int size = value.toInt();
        int other = -1;
        for (int k = 0; k < m_items.size(); ++k)
            if (!m_items.at(k)->canCollapse()) {
                other = k;
                break;
            }
        if (other < 0)
            return;
        sizes[i] = size;
        int rest = total;
        for (int k = 0; k < sizes.size(); ++k)
            if (k != other)
                rest -= sizes[k];
        sizes[other] = qMax(0, rest);
        m_applying = true;
        m_splitter->setSizes(sizes);
        m_applying = false;
        splitViewDidResizeSubviews();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        layOutItems();
        splitViewDidResizeSubviews();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HXSplitViewController::splitterMoved()
{
    if (m_applying)
        return;
    const QList<int> sizes = m_splitter->sizes();
    for (int i = 0; i < m_items.size(); ++i) {
        HXSplitViewItem *item = m_items.at(i);
        if (!item->canCollapse())
            continue;
        const bool collapsed = sizes.value(i) == 0;
        if (!collapsed)
            m_expandedSizes[i] = sizes.value(i);
        if (collapsed != item->isCollapsed()) {
            item->m_collapsed = collapsed;
            Q_EMIT item->collapsedChanged(collapsed);
        }
    }
    splitViewDidResizeSubviews();
}
