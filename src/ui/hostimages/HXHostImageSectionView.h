#pragma once

#include "refdata/HXHostImage.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

// The images of one chooser section as a list model: display name, image, tool tip and the
// record's selection mark.
class HXHostImageSectionModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles { SelectedRole = Qt::UserRole + 1 };

    explicit HXHostImageSectionModel(QObject *parent = nullptr);

    void setImages(const HXHostImageList &images);
    const HXHostImageList &images() const { return m_images; }
    void refreshRow(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    HXHostImageList m_images;
};

// Draws one image tile: a rounded highlight (radius 2.5) while the image is marked
// selected, the image, and its name below.
class HXHostImageItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int IconSize = 64;
    static constexpr QSize TileSize { 112, 112 };

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// One section of the chooser: a grid of tiles that grows to show all its rows (the
// chooser's scroll area scrolls the sections together).
class HXHostImageSectionView : public QListView
{
    Q_OBJECT

public:
    explicit HXHostImageSectionView(QWidget *parent = nullptr);

    HXHostImageSectionModel *sectionModel() const { return m_model; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void itemDoubleClicked(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void updateHeight();

    HXHostImageSectionModel *m_model;
};
