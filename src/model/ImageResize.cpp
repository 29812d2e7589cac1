#include "model/ImageResize.h"

#include <QPainter>

QImage hxResizedImage(const QImage &source, int width, int height)
{
    QImage result(qMax(width, 0), qMax(height, 0), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return result;
    result.fill(Qt::transparent);
    if (source.isNull())
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(0, 0, width, height), source);
    return result;
}

QImage hxResizedImage(const QIcon &source, int width, int height)
{
    const int side = qMax(qMax(width, height), 1);
    return hxResizedImage(source.pixmap(QSize(side, side)).toImage(), width, height);
}
