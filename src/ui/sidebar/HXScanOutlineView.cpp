#include "HXScanOutlineView.h"

#include "HXScanTableCellView.h"
#include "model/entities/Header.h"
#include "model/entities/Scan.h"
#include "ui/models/ObjectListModel.h"
#include "ui/models/ScansTreeModel.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace {

// Escape in the rename field cancels the rename.
class EscapeFilter : public QObject
{
public:
    EscapeFilter(QObject *parent, std::function<void()> onEscape)
        : QObject(parent)
        , m_onEscape(std::move(onEscape))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_onEscape();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onEscape;
};

} // namespace

HXScanOutlineView::HXScanOutlineView(QWidget *parent)
    : QTreeView(parent)
    , m_cells(new HXScanTableCellView(this))
{
    setObjectName(QStringLiteral("outlineView"));
    setHeaderHidden(true);
    // Reached with Tab and F6 (the arrow keys then walk the scans); a click selects a scan
    // without taking the focus from where the user types.
    setFocusPolicy(Qt::TabFocus);
    setFrameShape(QFrame::NoFrame);
    setUniformRowHeights(false);
    setRootIsDecorated(true);
    setIndentation(14);
    setAnimated(false);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAcceptDrops(true);
    setItemDelegate(m_cells);
    connect(m_cells, &HXScanTableCellView::rowNeedsUpdate, this, &HXScanOutlineView::updateScanRow);
    // The first section never collapses.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (isFirstRow(index))
            expand(index);
    });
}

HXScanOutlineView::~HXScanOutlineView() = default;

ManagedObject *HXScanOutlineView::objectAt(const QModelIndex &index) const
{
    return qobject_cast<ManagedObject *>(index.data(hxroles::Object).value<QObject *>());
}

Scan *HXScanOutlineView::scanAt(const QModelIndex &index) const
{
    return qobject_cast<Scan *>(objectAt(index));
}

bool HXScanOutlineView::isHeaderRow(const QModelIndex &index) const
{
    return qobject_cast<Header *>(objectAt(index)) != nullptr;
}

bool HXScanOutlineView::isFirstRow(const QModelIndex &index) const
{
    return index.isValid() && !index.parent().isValid() && index.row() == 0;
}

int HXScanOutlineView::numberOfRows() const
{
    if (!model())
        return 0;
    int rows = model()->rowCount(rootIndex());
    for (int r = 0, n = rows; r < n; ++r) {
        const QModelIndex top = model()->index(r, 0, rootIndex());
        if (isExpanded(top))
            rows += model()->rowCount(top);
    }
    return rows;
}

QMenu *HXScanOutlineView::menuForPosition(const QPoint &position) const
{
    return scanAt(indexAt(position)) ? m_menu.data() : nullptr;
}

void HXScanOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    QMenu *menu = menuForPosition(event->pos());
    if (!menu) {
        event->accept(); // no menu over headers and empty space
        return;
    }
    m_clicked = index;
    menu->exec(event->globalPos());
    m_clicked = QModelIndex();
    event->accept();
}

void HXScanOutlineView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    if (isFirstRow(index))
        return;
    QTreeView::drawBranches(painter, rect, index);
}

void HXScanOutlineView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // No disclosure triangle on the first row: a click where it would be does nothing.
    if (isFirstRow(index) && event->position().x() < visualRect(index).left())
        return;
    QTreeView::mousePressEvent(event);
}

void HXScanOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (isFirstRow(index))
        return;
    if (Scan *scan = scanAt(index)) {
        if (m_cells->isButtonShown(scan) && m_cells->buttonRect(visualRect(index)).contains(position)) {
            QTreeView::mouseDoubleClickEvent(event);
            return;
        }
        if (event->button() == Qt::LeftButton)
            beginRename(index);
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void HXScanOutlineView::mouseMoveEvent(QMouseEvent *event)
{
    QTreeView::mouseMoveEvent(event);
    setHovered(indexAt(event->position().toPoint()));
}

void HXScanOutlineView::leaveEvent(QEvent *event)
{
    QTreeView::leaveEvent(event);
    setHovered(QModelIndex());
}

void HXScanOutlineView::setHovered(const QModelIndex &index)
{
    m_cells->setHoveredScan(scanAt(index));
}

void HXScanOutlineView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (!selected.isEmpty())
        scrollTo(selected.first(), QAbstractItemView::EnsureVisible);
}

void HXScanOutlineView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        viewport()->update();
}

void HXScanOutlineView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (!m_dropTarget.isValid())
        return;
    // The row a drop would go to: a highlighted outline around it.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    const QRect row = visualRect(m_dropTarget);
    const QRect rect(1, row.top() + 1, viewport()->width() - 2, row.height() - 2);
    painter.drawRoundedRect(QRectF(rect), 4, 4);
}

void HXScanOutlineView::setDropHandlers(ValidateDrop validate, AcceptDrop accept)
{
    m_validateDrop = std::move(validate);
    m_acceptDrop = std::move(accept);
}

void HXScanOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // Whether the drop is possible depends on the row under the pointer.
    if (m_validateDrop && m_acceptDrop)
        event->accept();
    else
        event->ignore();
}

void HXScanOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const Qt::DropAction action = m_validateDrop ? m_validateDrop(event->mimeData(), index) : Qt::IgnoreAction;
    const QPersistentModelIndex target = action == Qt::IgnoreAction ? QModelIndex() : index;
    if (target != m_dropTarget) {
        m_dropTarget = target;
        viewport()->update();
    }
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(event->possibleActions() & action ? action : event->proposedAction());
    event->accept(visualRect(index));
}

void HXScanOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropTarget = QModelIndex();
    viewport()->update();
    event->accept();
}

void HXScanOutlineView::dropEvent(QDropEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    m_dropTarget = QModelIndex();
    viewport()->update();
    const Qt::DropAction action = m_validateDrop ? m_validateDrop(event->mimeData(), index) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction || !m_acceptDrop || !m_acceptDrop(event->mimeData(), index)) {
        event->ignore();
        return;
    }
    event->setDropAction(event->possibleActions() & action ? action : event->proposedAction());
    event->accept();
}

QItemSelectionModel::SelectionFlags HXScanOutlineView::selectionCommand(
    const QModelIndex &index, const QEvent *event) const
{
    // Section headers cannot be selected.
    if (index.isValid() && isHeaderRow(index))
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

void HXScanOutlineView::updateScanRow(Scan *scan)
{
    auto *tree = qobject_cast<ScansTreeModel *>(model());
    if (!tree || !scan)
        return;
    const QModelIndex index = tree->indexForObject(scan);
    if (index.isValid())
        viewport()->update(visualRect(index));
}

bool HXScanOutlineView::beginRename(const QModelIndex &index)
{
    Scan *scan = scanAt(index);
    if (!HXScanTableCellView::canRename(scan))
        return false;
    finishRename(true);
    scrollTo(index);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    auto *editor = new QLineEdit(viewport());
    editor->setObjectName(QStringLiteral("scanNameField"));
    editor->setFont(scan->isNetworkScanFont());
    editor->setText(scan->name().value_or(QString()));
    const QRect text = m_cells->textRect(option, index);
    editor->setGeometry(text.adjusted(-4, 1, 0, -1));
    editor->selectAll();
    m_renameEditor = editor;
    m_renamedScan = scan;
    connect(editor, &QLineEdit::editingFinished, this, [this] { finishRename(true); });
    editor->installEventFilter(new EscapeFilter(editor, [this] { finishRename(false); }));
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    return true;
}

void HXScanOutlineView::finishRename(bool commit)
{
    QLineEdit *editor = m_renameEditor;
    if (!editor)
        return;
    m_renameEditor = nullptr;
    const QString text = editor->text();
    Scan *scan = m_renamedScan;
    m_renamedScan = nullptr;
    editor->hide();
    editor->deleteLater();
    if (commit && scan)
        HXScanTableCellView::renameScan(scan, text);
}
