#include "HXInspectorStackView.h"

#include <QVBoxLayout>

HXInspectorStackView::HXInspectorStackView(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setAlignment(Qt::AlignTop);
}

void HXInspectorStackView::addView(QWidget *view)
{
    m_layout->addWidget(view);
}

void HXInspectorStackView::insertView(QWidget *view, int index)
{
    m_layout->insertWidget(index, view);
}
