#pragma once

#include "model/entities/Scan.h"

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

class ManagedObject;
class QVariantAnimation;
class Scan;

// The cells of the scans sidebar, painted per visible row: a section header (small bold
// title), or a scan row with its kind image, its name (in the scan's font) and, at the
// trailing edge, a small pie of the refresh progress that fades in while a larger scan
// refreshes. While the pointer is over a scan row, a refresh/stop button takes the pie's
// place; clicking it starts or stops a refresh of that scan.
//
// The pie's state is kept per scan: hidden (transparent, its place free for the name) or
// shown; only updateProgressView() switches it, so repeated updates in one state do
// nothing.
class HXScanTableCellView : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int headerRowHeight = 17;
    static constexpr int scanRowHeight = 26;
    static constexpr int fadeDuration = 500; // ms
    // Ranges of at least this many addresses fade the pie in; shorter ones show it at once.
    static constexpr int fadeInMinimumAddresses = 16;

    explicit HXScanTableCellView(QObject *parent = nullptr);
    ~HXScanTableCellView() override;

    // Follows the scan's refresh state (once per scan) and puts its pie into the state the
    // scan is in now, without animation.
    void watch(Scan *scan);

    // The hovered scan row (none: no row); the button moves from the old row to the new.
    void setHoveredScan(Scan *scan);

    // Shows or hides the scan's pie after its refresh state and the hover.
    void updateProgressView(Scan *scan, bool animated);
    bool isProgressShown(const Scan *scan) const;
    double progressOpacity(const Scan *scan) const;
    // Whether the start/stop button of that row is shown now, and what it offers.
    bool isButtonShown(const Scan *scan) const;
    enum class ButtonState { Stop, Refresh }; // off: stop (refreshing), on: refresh
    ButtonState buttonState(const Scan *scan) const;

    // The button's action: stops a refreshing scan, else starts a refresh of its range.
    void startStopScanProgress(Scan *scan);

    // The name's editing: where the text sits in a row, and the commit of a new name
    // (nothing for an empty or unchanged text, or a scan whose name is fixed).
    QRect textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect buttonRect(const QRect &rowRect) const;
    static bool canRename(const Scan *scan);
    static bool renameScan(Scan *scan, const QString &text);

    // The scan's image in the sidebar: its own artwork, else the theme's icon of its kind,
    // greyed while it cannot be scanned.
    static QIcon iconForScan(const Scan *scan);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

Q_SIGNALS:
    // The scan's row needs painting again.
    void rowNeedsUpdate(Scan *scan);

private:
    friend struct HXScanTableCellViewTestAccess;

    struct State
    {
        bool shown = false;
        double opacity = 0.0;
        QPointer<QVariantAnimation> animation;
    };
    State &state(const Scan *scan) const;
    void refreshStateChanged(Scan *scan);
    void animateOpacity(Scan *scan, double to);
    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, ManagedObject *header) const;
    void paintScan(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index, Scan *scan) const;

    mutable QHash<const Scan *, State> m_states;
    QPointer<Scan> m_hovered;
    QPointer<Scan> m_pressed;
};
