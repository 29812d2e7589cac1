#include "HXElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextLayout>
#include <cmath>

HXElidedLabel::HXElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void HXElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateShownText();
    updateGeometry();
}

void HXElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    updateShownText();
}

void HXElidedLabel::setMaximumLineCount(int lines)
{
    if (std::max(lines, 1) == m_maximumLineCount)
        return;
    m_maximumLineCount = std::max(lines, 1);
    updateShownText();
}

int HXElidedLabel::shownLineCount() const
{
    return m_text.isEmpty() ? 0 : int(QLabel::text().count(QLatin1Char('\n'))) + 1;
}

int HXElidedLabel::roomAroundText() const
{
    const QMargins frame = contentsMargins();
    return frame.left() + frame.right() + 2 * margin() + std::max(indent(), 0);
}

QSize HXElidedLabel::sizeHint() const
{
    // Rounded up: a width rounded down would elide the text it was measured for.
    const int text = m_text.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text)));
    return QSize(text + roomAroundText(), QLabel::minimumSizeHint().height());
}

QSize HXElidedLabel::minimumSizeHint() const
{
    // Any width will do: the text is elided to it.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void HXElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateShownText();
}

void HXElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateShownText();
}

void HXElidedLabel::updateShownText()
{
    const int room = std::max(width() - roomAroundText(), 0);
    QString shown;
    if (m_maximumLineCount > 1 && !m_text.contains(QLatin1Char('\n'))
        && QFontMetricsF(font()).horizontalAdvance(m_text) > room) {
        // Broken between words; what the last line has no room for is elided at its end.
        QTextLayout layout(m_text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room);
            if (lines.size() + 1 == m_maximumLineCount) {
                lines << fontMetrics().elidedText(m_text.mid(line.textStart()), Qt::ElideRight, room);
                break;
            }
            lines << m_text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        shown = lines.join(QLatin1Char('\n'));
    } else {
        shown = fontMetrics().elidedText(m_text, m_elideMode, room);
    }
    QLabel::setText(shown);
    const bool whole = shown == m_text || QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')) == m_text;
    const QString tip = whole ? QString() : m_text;
    // Leave a tool tip that someone else set alone.
    if (toolTip() == m_ownToolTip)
        setToolTip(tip);
    m_ownToolTip = tip;
}
