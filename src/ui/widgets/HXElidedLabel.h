#pragma once

#include <QLabel>

// A label of one line, or of up to maximumLineCount() lines broken between words, that elides
// its text (on its last line) when it is too narrow and then shows the whole text as its tool
// tip. text() is the whole text. Its size hint is the whole text's width on one line, so that a
// layout that honours it (setSizePolicy) sizes the label by its content.
class HXElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit HXElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    // Where the text is cut when it does not fit; at the end unless set.
    void setElideMode(Qt::TextElideMode mode);
    // Lines the text may take before it is elided; 1 unless set.
    void setMaximumLineCount(int lines);
    int maximumLineCount() const { return m_maximumLineCount; }
    // The lines the text takes at the label's width now.
    int shownLineCount() const;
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
    int m_maximumLineCount = 1;
    QString m_ownToolTip; // the tool tip this label set, to tell it from one set by others
};
