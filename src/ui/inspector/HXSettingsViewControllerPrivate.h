#pragma once

// What the HXSettingsViewController*.cpp files share: the key of the shown page, the texts and
// the box that fills its list at its first use (one type in all of them: a file casts to it
// what another made).

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <functional>
#include <utility>

namespace {

const QString kSelectedInfosSettingsTab = QStringLiteral("SelectedInfosSettingsTab");

inline QString tr(const char *text)
{
    return QApplication::translate("Settings", text);
}

inline QString multipleValues()
{
    return tr("Multiple Values");
}

} // namespace

namespace settingspane {

// A box whose items are filled at its first use: its list opened (by mouse or keyboard) or
// the focus entering it or its line edit, to type (the completer offers the items). A pop-up
// (not editable) too narrow for its item's title elides it and shows it whole as a tool tip.
class FilledOnUseComboBox : public QComboBox
{
public:
    FilledOnUseComboBox(QWidget *parent, std::function<void()> fill)
        : QComboBox(parent)
        , m_fill(std::move(fill))
    {
        connect(this, &QComboBox::currentTextChanged, this, [this] { update(); });
    }
    void showPopup() override
    {
        fillOnce();
        QComboBox::showPopup();
    }
    void fillOnce()
    {
        if (auto fill = std::exchange(m_fill, nullptr))
            fill();
    }

    // Also at the focus entering the line edit an editable box gets later.
    void watchLineEdit()
    {
        if (lineEdit())
            lineEdit()->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (isEditable()) {
            QComboBox::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        QRect room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        if (!option.currentIcon.isNull())
            room.setWidth(room.width() - option.iconSize.width() - 4);
        const QString whole = option.currentText;
        option.currentText = fontMetrics().elidedText(whole, Qt::ElideRight, room.width() - 2);
        const QString tip = option.currentText == whole ? QString() : whole;
        if (toolTip() != tip)
            setToolTip(tip);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        fillOnce();
        QComboBox::focusInEvent(event);
    }
    void wheelEvent(QWheelEvent *event) override
    {
        fillOnce();
        QComboBox::wheelEvent(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            fillOnce();
        return QComboBox::eventFilter(watched, event);
    }

private:
    std::function<void()> m_fill;
};

} // namespace settingspane
