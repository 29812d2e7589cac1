#include "HXTabViewController.h"

#include <QStackedWidget>
#include <QVBoxLayout>

HXTabViewController::HXTabViewController(QWidget *parent)
    : HXViewController(parent)
    , m_stack(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    connect(m_stack, &QStackedWidget::currentChanged, this, &HXTabViewController::selectedTabViewItemIndexChanged);
}

void HXTabViewController::addTabViewItem(HXViewController *viewController)
{
    m_stack->addWidget(viewController);
}

int HXTabViewController::selectedTabViewItemIndex() const
{
    return m_stack->currentIndex();
}

void HXTabViewController::setSelectedTabViewItemIndex(int index)
{
    if (index >= 0 && index < m_stack->count())
        m_stack->setCurrentIndex(index);
}
