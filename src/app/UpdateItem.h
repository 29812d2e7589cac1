#pragma once

#include <QString>
#include <QUrl>

// One release of the update feed.
struct UpdateItem
{
    QString title; // required
    QString version; // may be empty
    QUrl link; // where the release can be downloaded
};
