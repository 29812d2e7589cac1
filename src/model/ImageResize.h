#pragma once

#include <QIcon>
#include <QImage>

// An image of exactly width x height into which `source` is drawn whole with smooth
// scaling; the aspect ratio is not kept.
QImage hxResizedImage(const QImage &source, int width, int height);
// The icon drawn at width x height (its best image for that size, stretched to fill it).
QImage hxResizedImage(const QIcon &source, int width, int height);
