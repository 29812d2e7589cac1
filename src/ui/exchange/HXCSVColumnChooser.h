#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QListWidget;

// The columns of a CSV export: every known title with a check box, in an order the user
// arranges by dragging. The choice is kept for the next export while the application runs.
class HXCSVColumnChooser : public QDialog
{
    Q_OBJECT

public:
    explicit HXCSVColumnChooser(QWidget *parent = nullptr);

    // Shows a chooser over `parent` without blocking; `done` gets the chosen titles in order
    // when the user confirms.
    static void present(QWidget *parent, std::function<void(const QStringList &)> done);

    // The checked titles, in list order.
    QStringList chosenTitles() const;
    void setChosenTitles(const QStringList &titles);

private:
    friend struct HXCSVColumnChooserTestAccess;

    QListWidget *m_list;
};
