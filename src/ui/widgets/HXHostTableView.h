#pragma once

#include <QTableView>

// The host list's table: Backspace and Delete ask for the selected hosts to be deleted
// (deleteSelectedHostsRequested), and the key counts as handled whether or not a host list
// is there to act on it.
class HXHostTableView : public QTableView
{
    Q_OBJECT

public:
    explicit HXHostTableView(QWidget *parent = nullptr);

    // Whether a key event is one of the delete keys.
    static bool isDeleteKey(const QKeyEvent *event);

Q_SIGNALS:
    void deleteSelectedHostsRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
};
