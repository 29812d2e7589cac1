#include "HXHelpViewController.h"

#include "model/SharedFonts.h"

#include "model/ImageResources.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
QColor secondaryTextColor(const QPalette &palette)
{
    const QColor a = palette.color(QPalette::Window);
    const QColor b = palette.color(QPalette::WindowText);
    const float t = 0.68f;
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t);
}

QLabel *makeTextField(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}
} // namespace

HXHelpViewController::HXHelpViewController(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("HXHelpViewController"));
    setFrameShape(QFrame::StyledPanel);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 16);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    m_helpStackView = new QWidget(this);
    m_helpStackView->setObjectName(QStringLiteral("helpStackView"));
    m_column = new QVBoxLayout(m_helpStackView);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    outer->addWidget(m_helpStackView);
}

void HXHelpViewController::rebuild()
{
    // Start empty: nothing of an earlier showing remains.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    m_helpStackView->setMinimumWidth(m_textArray && !m_textArray->isEmpty() ? paragraphWidth : 0);
    if (!m_textArray) {
        m_column->activate();
        layout()->activate();
        return;
    }

    QFont headerFont = sharedfonts::regularFont();
    headerFont.setBold(true);
    const QFont paragraphFont = sharedfonts::regularFont();

    int entryNumber = 0;
    for (const HelpTextEntry &entry : *m_textArray) {
        const QString imageName = entry.value(QStringLiteral("headerImageName"));
        const QString header = entry.value(QStringLiteral("header"));
        if (!imageName.isEmpty() || !header.isEmpty()) {
            auto *row = new QWidget(m_helpStackView);
            row->setObjectName(QStringLiteral("headerRow"));
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, entryNumber == 0 ? 0 : 8, 0, 0);
            rowLayout->setSpacing(6);
            if (!imageName.isEmpty()) {
                auto *icon = new QLabel(row);
                icon->setObjectName(QStringLiteral("headerImage"));
                icon->setFixedSize(16, 16);
                const QIcon image = hxImageNamed(imageName);
                if (!image.isNull())
                    icon->setPixmap(image.pixmap(QSize(16, 16), devicePixelRatioF()));
                rowLayout->addWidget(icon, 0, Qt::AlignVCenter);
            }
            if (!header.isEmpty()) {
                QLabel *title = makeTextField(header, row);
                title->setObjectName(QStringLiteral("header"));
                title->setFont(headerFont);
                colourHeader(title);
                rowLayout->addWidget(title, 1, Qt::AlignVCenter);
            } else {
                rowLayout->addStretch(1);
            }
            m_column->addWidget(row);
            row->show(); // the layout would show it only later, and size the popover without it
        }
        QLabel *paragraph = makeTextField(entry.value(QStringLiteral("paragraph")), m_helpStackView);
        paragraph->setObjectName(QStringLiteral("paragraph"));
        paragraph->setFont(paragraphFont);
        paragraph->setFixedWidth(paragraphWidth);
        // A fixed-size popover asks its labels for their size hint, not their height for the
        // width: give the wrapped text the height it needs.
        paragraph->setMinimumHeight(paragraph->heightForWidth(paragraphWidth));
        m_column->addWidget(paragraph);
        paragraph->show();
        ++entryNumber;
    }
    // Size the popover now, not when the layout requests arrive after it shows.
    m_column->activate();
    layout()->activate();
}

void HXHelpViewController::showEvent(QShowEvent *event)
{
    rebuild();
    adjustSize();
    QFrame::showEvent(event);
}

void HXHelpViewController::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    for (QLabel *title : findChildren<QLabel *>(QStringLiteral("header")))
        colourHeader(title);
}

void HXHelpViewController::colourHeader(QLabel *title) const
{
    QPalette p = title->palette();
    p.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    title->setPalette(p);
}

void HXHelpViewController::popup(QWidget *anchor)
{
    rebuild();
    adjustSize();
    QPoint pos = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4)) : QPoint();
    if (QScreen *screen = anchor ? anchor->screen() : nullptr) {
        const QRect area = screen->availableGeometry();
        if (pos.y() + height() > area.bottom() && anchor)
            pos.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 4);
        // Within the anchor's window where it is wide enough, and always on the screen.
        const QWidget *window = anchor->window();
        const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QRect across = frame.width() >= width() ? frame.intersected(area) : area;
        const QRect room = across.width() >= width() ? across : area;
        pos.setX(std::clamp(pos.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
        pos.setY(std::max(pos.y(), area.top()));
    }
    move(pos);
    show();
}
