#pragma once

#include <QAction>

// A checkable menu item whose checked mark is the "NSStatusAvailable" status image.
class DDStatusMenuItem : public QAction
{
    Q_OBJECT

public:
    explicit DDStatusMenuItem(const QString &text = QString(), QObject *parent = nullptr);

    static QIcon onStateImage();
};
