#pragma once

#include <QLabel>

// A one-line label that elides its text at the end when it is too narrow and then shows the
// whole text as its tool tip. text() is the whole text. Its size hint is the whole text's width,
// so that a layout that honours it (setSizePolicy) sizes the label by its content.
class HXElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit HXElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    // Where the text is cut when it does not fit; at the end unless set.
    void setElideMode(Qt::TextElideMode mode);
    QString text() const { return m_text; }
    // The text as drawn now.
    QString shownText() const { return QLabel::text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateShownText();
    int roomAroundText() const; // frame, margins and indent beside the text

    QString m_text;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    QString m_ownToolTip; // the tool tip this label set, to tell it from one set by others
};
