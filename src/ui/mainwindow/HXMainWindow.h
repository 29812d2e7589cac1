#pragma once

#include <QMainWindow>
#include <QPointer>

class HXMainWindowController;

// The main window. Its controller lives as its child; closing the window tells the
// registry, which lets the window and its panes go.
class HXMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit HXMainWindow(QWidget *parent = nullptr);

    HXMainWindowController *windowController() const;
    void setWindowController(HXMainWindowController *controller);
    // The controller of the main window that holds the widget, or null.
    static HXMainWindowController *controllerOf(const QWidget *widget);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<HXMainWindowController> m_controller;
};
