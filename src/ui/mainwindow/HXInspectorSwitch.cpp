#include "HXInspectorSwitch.h"

#include "HXIcons.h"

#include <QHBoxLayout>
#include <QToolButton>

HXInspectorSwitch::HXInspectorSwitch(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("inspectorSegmentedControl"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const struct
    {
        const char *icon;
        const char *tip;
    } segments[] = {
        { "document-properties", "Properties" },
        { "network-workgroup", "Network Tools" },
        { "preferences-system", "Settings" },
    };
    for (int i = 0; i < 3; ++i) {
        auto *button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIcon(hxicons::themeIcon(QLatin1String(segments[i].icon)));
        button->setToolTip(QLatin1String(segments[i].tip));
        button->setAccessibleName(QLatin1String(segments[i].tip));
        connect(button, &QToolButton::clicked, this, [this, i] {
            // Select-one: the clicked segment is the selected one until the chosen tab
            // says otherwise.
            setSelectedSegment(i);
            Q_EMIT segmentClicked(i);
        });
        layout->addWidget(button);
        m_buttons << button;
    }
}

int HXInspectorSwitch::selectedSegment() const
{
    return m_selected;
}

void HXInspectorSwitch::setSelectedSegment(int segment)
{
    m_selected = segment >= 0 && segment < m_buttons.size() ? segment : -1;
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons.at(i)->setChecked(i == m_selected);
}

QToolButton *HXInspectorSwitch::button(int segment) const
{
    return m_buttons.value(segment);
}
