#pragma once

#include <QIcon>
#include <QLabel>

class QMovie;

// Shows a scan kind's image at its own size (never scaled), centred; an animated image
// (a QMovie) plays.
class HXScanTypeImageView : public QLabel
{
    Q_OBJECT

public:
    explicit HXScanTypeImageView(QWidget *parent = nullptr);

    // The icon at `size` logical pixels (default: the icon's largest size up to 128).
    void setImage(const QIcon &icon, const QSize &size = QSize());
    // Plays the movie; the view does not take ownership.
    void setAnimatedImage(QMovie *movie);
    QIcon image() const { return m_icon; }

private:
    QIcon m_icon;
};
