#pragma once

#include <QWidget>

class QVBoxLayout;

// The inspector's column: its views stack from the top down, the space left over at the
// bottom.
class HXInspectorStackView : public QWidget
{
    Q_OBJECT

public:
    explicit HXInspectorStackView(QWidget *parent = nullptr);

    void addView(QWidget *view);
    void insertView(QWidget *view, int index);

private:
    QVBoxLayout *m_layout = nullptr;
};
