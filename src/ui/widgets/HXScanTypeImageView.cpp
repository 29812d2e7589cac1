#include "HXScanTypeImageView.h"

#include <QMovie>

HXScanTypeImageView::HXScanTypeImageView(QWidget *parent)
    : QLabel(parent)
{
    setScaledContents(false);
    setAlignment(Qt::AlignCenter);
}

void HXScanTypeImageView::setImage(const QIcon &icon, const QSize &size)
{
    m_icon = icon;
    if (movie())
        setMovie(nullptr);
    QSize s = size;
    if (!s.isValid()) {
        const QList<QSize> sizes = icon.availableSizes();
        s = sizes.isEmpty() ? QSize(128, 128) : icon.actualSize(QSize(128, 128));
    }
    setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(s, devicePixelRatioF()));
}

void HXScanTypeImageView::setAnimatedImage(QMovie *movie)
{
    m_icon = QIcon();
    setMovie(movie);
    if (movie && movie->state() != QMovie::Running)
        movie->start();
}
