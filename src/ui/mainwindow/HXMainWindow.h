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

    // The panes F6 (forward) and Shift+F6 (backward) move the focus through, in order: the
    // sidebar, the shown content (host list, services, networks or services browser), the
    // host detail strip and the inspector; hidden or collapsed panes are skipped.
    QList<QWidget *> focusPanes() const;
    void focusNextPane(bool forward);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<HXMainWindowController> m_controller;
};
