#include "ui/hostimages/HXHostImageSectionView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

HXHostImageSectionModel::HXHostImageSectionModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void HXHostImageSectionModel::setImages(const HXHostImageList &images)
{
    beginResetModel();
    m_images = images;
    endResetModel();
}

void HXHostImageSectionModel::refreshRow(int row)
{
    if (row >= 0 && row < m_images.size())
        Q_EMIT dataChanged(index(row), index(row));
}

int HXHostImageSectionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_images.size());
}

QVariant HXHostImageSectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_images.size())
        return {};
    const std::shared_ptr<HXHostImage> &image = m_images.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return image->name().value_or(image->key());
    case Qt::DecorationRole:
        return image->image(); // made on the first paint of the tile, then kept by the record
    case SelectedRole:
        return image->isSelected();
    default:
        return {};
    }
}

void HXHostImageItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool marked = index.data(HXHostImageSectionModel::SelectedRole).toBool();
    const QPalette &palette = option.palette;
    const QRect tile = option.rect.adjusted(2, 2, -2, -2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (marked) {
        QPainterPath path;
        path.addRoundedRect(QRectF(tile), 2.5, 2.5);
        painter->fillPath(path, palette.color(QPalette::Active, QPalette::Highlight));
    }
    if (option.state & QStyle::State_HasFocus && !marked) {
        QPainterPath path;
        path.addRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        painter->setPen(QPen(palette.color(QPalette::Highlight), 1));
        painter->drawPath(path);
    }

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect(tile.x() + (tile.width() - IconSize) / 2, tile.y() + 6, IconSize, IconSize);
    icon.paint(painter, iconRect, Qt::AlignCenter, marked ? QIcon::Selected : QIcon::Normal);

    // The name on up to two lines, broken between words, elided when even that is too long.
    const QRect textRect(tile.x() + 3, iconRect.bottom() + 3, tile.width() - 6, tile.bottom() - iconRect.bottom() - 3);
    painter->setPen(palette.color(marked ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    const QFontMetrics &metrics = option.fontMetrics;
    const QString text = index.data().toString();
    QString firstLine = text, secondLine;
    if (metrics.horizontalAdvance(text) > textRect.width()) {
        qsizetype cut = text.size();
        while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > textRect.width())
            cut = text.lastIndexOf(QLatin1Char(' '), cut - 1);
        if (cut <= 0) {
            firstLine = metrics.elidedText(text, Qt::ElideMiddle, textRect.width());
        } else {
            firstLine = text.left(cut);
            secondLine = metrics.elidedText(text.mid(cut + 1), Qt::ElideRight, textRect.width());
        }
    }
    painter->drawText(QRect(textRect.x(), textRect.y(), textRect.width(), metrics.height()), Qt::AlignHCenter, firstLine);
    if (!secondLine.isEmpty())
        painter->drawText(QRect(textRect.x(), textRect.y() + metrics.height(), textRect.width(), metrics.height()),
            Qt::AlignHCenter, secondLine);
    painter->restore();
}

QSize HXHostImageItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return TileSize;
}

HXHostImageSectionView::HXHostImageSectionView(QWidget *parent)
    : QListView(parent)
    , m_model(new HXHostImageSectionModel(this))
{
    setModel(m_model);
    setItemDelegate(new HXHostImageItemDelegate(this));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setUniformItemSizes(true);
    setGridSize(HXHostImageItemDelegate::TileSize);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(m_model, &QAbstractItemModel::modelReset, this, &HXHostImageSectionView::updateHeight);
}

int HXHostImageSectionView::heightForWidth(int width) const
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return 0;
    const int perRow = qMax(1, width / HXHostImageItemDelegate::TileSize.width());
    return ((rows + perRow - 1) / perRow) * HXHostImageItemDelegate::TileSize.height() + 2;
}

QSize HXHostImageSectionView::sizeHint() const
{
    return QSize(HXHostImageItemDelegate::TileSize.width() * 5, heightForWidth(width() > 0 ? width() : 520));
}

QSize HXHostImageSectionView::minimumSizeHint() const
{
    return QSize(HXHostImageItemDelegate::TileSize.width(), 0);
}

void HXHostImageSectionView::updateHeight()
{
    const int height = heightForWidth(width() > 0 ? width() : sizeHint().width());
    if (height != this->height())
        setFixedHeight(height);
}

void HXHostImageSectionView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    updateHeight();
}

void HXHostImageSectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        Q_EMIT itemDoubleClicked(index.row());
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void HXHostImageSectionView::wheelEvent(QWheelEvent *event)
{
    event->ignore(); // the chooser's scroll area scrolls
}
