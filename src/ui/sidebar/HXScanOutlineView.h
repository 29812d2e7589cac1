#pragma once

#include "model/entities/Scan.h"

#include <QLineEdit>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>
#include <functional>

class HXScanTableCellView;
class ManagedObject;
class QLineEdit;
class QMenu;
class QMimeData;
class Scan;

// The sidebar's outline of section headers and scans. Offers its menu only over scan rows,
// draws no disclosure triangle on the first row (the General section, which never
// collapses), never takes keyboard focus, keeps the selected row in view when resized,
// tracks the hovered row for the cells, renames a scan in place on a double click and
// hands drags over to its drop handlers.
class HXScanOutlineView : public QTreeView
{
    Q_OBJECT

public:
    explicit HXScanOutlineView(QWidget *parent = nullptr);
    ~HXScanOutlineView() override;

    HXScanTableCellView *cellView() const { return m_cells; }
    ManagedObject *objectAt(const QModelIndex &index) const;
    Scan *scanAt(const QModelIndex &index) const;
    bool isHeaderRow(const QModelIndex &index) const;

    // The context menu, opened over scan rows only.
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }
    // The menu for a right click at a viewport position; null over a header or empty space.
    QMenu *menuForPosition(const QPoint &position) const;
    // The row the open context menu belongs to (invalid while no menu is open).
    QModelIndex clickedIndex() const { return m_clicked; }

    // Rows on screen: top-level rows plus the children of expanded ones.
    int numberOfRows() const;

    // Drop handling: the proposed row (invalid: none) -> the action it accepts; the drop.
    using ValidateDrop = std::function<Qt::DropAction(const QMimeData *, const QModelIndex &)>;
    using AcceptDrop = std::function<bool(const QMimeData *, const QModelIndex &)>;
    void setDropHandlers(ValidateDrop validate, AcceptDrop accept);

    // In-place rename of a scan's name; commits once (Return or leaving the field), Escape
    // cancels. False when the scan's name cannot be changed.
    bool beginRename(const QModelIndex &index);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex &index, const QEvent *event = nullptr) const override;

private:
    friend struct HXScanOutlineViewTestAccess;

    bool isFirstRow(const QModelIndex &index) const;
    void setHovered(const QModelIndex &index);
    void finishRename(bool commit);
    void updateScanRow(Scan *scan);

    HXScanTableCellView *m_cells;
    QPointer<QMenu> m_menu;
    QPersistentModelIndex m_clicked;
    QPersistentModelIndex m_dropTarget;
    ValidateDrop m_validateDrop;
    AcceptDrop m_acceptDrop;
    QPointer<QLineEdit> m_renameEditor;
    QPointer<Scan> m_renamedScan;
    bool m_adoptingPalette = false;
};
