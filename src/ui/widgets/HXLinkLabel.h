#pragma once

#include <QLabel>

// A label whose links are reached from the keyboard: Tab goes from link to link, each drawn
// with the focus. The label is no Tab stop of its own: entered with Tab it takes its first
// link (Shift+Tab: its last), and without links it passes the focus on.
class HXLinkLabel : public QLabel
{
    Q_OBJECT

public:
    explicit HXLinkLabel(QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    bool m_passing = false;
};
