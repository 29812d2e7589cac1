#include "HXSegmentedButton.h"

#include "platform/UserDefaults.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Lays its segments out side by side, each overlapping its neighbour by the 1-pixel edge
// line, so adjacent segments share one line.
class SegmentRow : public QWidget
{
public:
    using QWidget::QWidget;
    QList<HXSegmentedButton *> buttons;

    QSize sizeHint() const override
    {
        int width = 0;
        int height = 0;
        for (HXSegmentedButton *b : buttons) {
            width = std::max(width, b->sizeHint().width());
            height = std::max(height, b->sizeHint().height());
        }
        const int n = int(buttons.size());
        return { n == 0 ? 0 : n * width - (n - 1), height };
    }
    QSize minimumSizeHint() const override
    {
        int width = 0;
        int height = 0;
        for (HXSegmentedButton *b : buttons) {
            width = std::max(width, b->minimumSizeHint().width());
            height = std::max(height, b->minimumSizeHint().height());
        }
        const int n = int(buttons.size());
        return { n == 0 ? 0 : n * width - (n - 1), height };
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int n = int(buttons.size());
        if (n == 0)
            return;
        // n segments of width w overlapping by 1 fill W = n·w − (n − 1); the last takes the rest.
        const int total = width() + (n - 1);
        int x = 0;
        for (int i = 0; i < n; ++i) {
            const int right = (i + 1) * total / n;
            const int w = right - i * total / n;
            buttons[i]->setGeometry(x, 0, i == n - 1 ? width() - x : w, height());
            x += w - 1;
        }
    }
};

} // namespace

HXSegmentedButton::HXSegmentedButton(QWidget *parent, UserDefaults *defaults)
    : QAbstractButton(parent)
    , m_defaults(defaults ? defaults : UserDefaults::standard())
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, &HXSegmentedButton::onToggled);
    connect(m_defaults, &UserDefaults::changed, this, &HXSegmentedButton::onDefaultChanged);
}

HXSegmentedButton::HXSegmentedButton(const QString &title, int index, int numberOfSegments, const QString &key,
    QWidget *parent, UserDefaults *defaults)
    : HXSegmentedButton(parent, defaults)
{
    setText(title);
    m_index = index;
    m_numberOfSegments = numberOfSegments;
    setDefaultSelectionBinding(key);
}

QWidget *HXSegmentedButton::makeRow(
    const QStringList &titles, const QString &key, QWidget *parent, UserDefaults *defaults)
{
    auto *row = new SegmentRow(parent);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new HXSegmentedButton(titles[i], i + 1, int(titles.size()), key, row, defaults);
        button->setObjectName(QStringLiteral("segment%1").arg(i + 1));
        row->buttons << button;
    }
    // The selected segment goes in front of its neighbours, over the shared edge lines.
    for (HXSegmentedButton *b : row->buttons)
        if (b->isChecked())
            b->raise();
    return row;
}

void HXSegmentedButton::setNumberOfSegments(int count)
{
    m_numberOfSegments = count;
    updateState();
}

void HXSegmentedButton::setIndex(int index)
{
    m_index = index;
    updateState();
}

void HXSegmentedButton::setDefaultSelectionBinding(const QString &key)
{
    m_defaultSelectionBinding = key;
    updateState();
}

qint64 HXSegmentedButton::storedSelection() const
{
    return m_defaults && !m_defaultSelectionBinding.isEmpty() ? m_defaults->integerForKey(m_defaultSelectionBinding)
                                                               : 0;
}

HXSegmentedButton::SegmentedButtonPosition HXSegmentedButton::positionOf(qint64 place, qint64 count)
{
    if (place == 1)
        return SegmentedButtonPosition::Left;
    if (place == count)
        return SegmentedButtonPosition::Right;
    return SegmentedButtonPosition::Middle;
}

HXSegmentedButton::SegmentedButtonPosition HXSegmentedButton::position() const
{
    return positionOf(m_index, m_numberOfSegments);
}

HXSegmentedButton::SegmentedButtonPosition HXSegmentedButton::selectionPosition() const
{
    return positionOf(storedSelection() + 1, m_numberOfSegments);
}

void HXSegmentedButton::updateState()
{
    const bool on = !m_defaultSelectionBinding.isEmpty() && m_index == storedSelection() + 1;
    if (on != isChecked()) {
        m_writing = true; // the state follows the key here: nothing to write back
        setChecked(on);
        m_writing = false;
    }
    if (on)
        raise();
    update();
}

void HXSegmentedButton::onToggled(bool on)
{
    if (m_writing || !on || !m_defaults || m_defaultSelectionBinding.isEmpty())
        return;
    if (storedSelection() != m_index - 1) {
        // Our own write comes back through changed(); the guard keeps it from re-entering.
        m_writing = true;
        m_defaults->setInteger(m_index - 1, m_defaultSelectionBinding);
        m_writing = false;
    }
    updateState();
}

void HXSegmentedButton::onDefaultChanged(const QString &key)
{
    if (key == m_defaultSelectionBinding && !m_writing)
        updateState();
    else if (key == m_defaultSelectionBinding)
        update();
}

void HXSegmentedButton::mousePressEvent(QMouseEvent *event)
{
    if (isChecked() && m_index == storedSelection() + 1) {
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void HXSegmentedButton::nextCheckState()
{
    // A click never switches the selected segment off.
    if (!isChecked())
        setChecked(true);
}

void HXSegmentedButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

HXSegmentedButton::Colors HXSegmentedButton::colors() const
{
    const QPalette &p = palette();
    const QColor base = p.color(QPalette::Active, QPalette::Window);
    const QColor text = p.color(QPalette::Active, QPalette::WindowText);
    Colors c { base, mix(base, text, 0.22), mix(base, text, 0.62) };
    if (isChecked()) {
        c.title = Qt::white;
        // Accent while the window is the active one, a neutral frame grey otherwise.
        c.background = isActiveWindow() ? p.color(QPalette::Active, QPalette::Highlight) : mix(base, text, 0.45);
    }
    return c;
}

bool HXSegmentedButton::drawsLeadingLine() const
{
    switch (position()) {
    case SegmentedButtonPosition::Left:
        return false;
    case SegmentedButtonPosition::Middle:
        return true;
    case SegmentedButtonPosition::Right:
        return isChecked() || selectionPosition() != SegmentedButtonPosition::Right;
    }
    return false;
}

bool HXSegmentedButton::drawsTrailingLine() const
{
    switch (position()) {
    case SegmentedButtonPosition::Left:
        return isChecked() || selectionPosition() != SegmentedButtonPosition::Left;
    case SegmentedButtonPosition::Middle:
        return true;
    case SegmentedButtonPosition::Right:
        return false;
    }
    return false;
}

QSize HXSegmentedButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return { fm.horizontalAdvance(text()) + 2 * fm.height(), std::max(24, fm.height() + 10) };
}

QSize HXSegmentedButton::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return { fm.horizontalAdvance(text()) + 12, std::max(24, fm.height() + 10) };
}

void HXSegmentedButton::paintEvent(QPaintEvent *)
{
    const Colors c = colors();
    const QRect r = rect();
    QPainter painter(this);
    painter.fillRect(r, c.background);

    painter.save();
    painter.setClipRect(r);
    painter.setPen(c.title);
    painter.setFont(font());
    const QRect titleRect = r.adjusted(4, 0, -4, -1); // 1 pixel up, as the bottom line takes it
    painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(text(), Qt::ElideRight, titleRect.width()));
    painter.restore();

    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c.line);
    if (drawsLeadingLine())
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), c.line);
    if (drawsTrailingLine())
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), c.line);
}
