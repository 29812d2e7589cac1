#pragma once

#include <QList>
#include <QMainWindow>

class QAction;
class QStackedWidget;
class HXViewController;

// The preferences window: its panes as exclusive toolbar tabs over a stack of pages. Each
// pane writes its user defaults at once; nothing is applied or cancelled here.
class HXPreferencesTabViewController : public QMainWindow
{
    Q_OBJECT

public:
    enum Pane { General = 0, Notifications, Rules, Scan, HostNaming, Advanced, PaneCount };

    explicit HXPreferencesTabViewController(QWidget *parent = nullptr);

    // Shows the window, placed over the main window on its screen (centred, kept within the
    // screen) when it was hidden; brought to the front when it was already shown.
    void showOver(const QWidget *mainWindow);
    void selectPane(int index);
    HXViewController *pane(int index) const { return m_panes.value(index); }
    template <typename T> T *pane() const
    {
        for (HXViewController *p : m_panes)
            if (auto *t = qobject_cast<T *>(p))
                return t;
        return nullptr;
    }

private:
    friend struct HXPreferencesTabViewControllerTestAccess;

    QStackedWidget *m_stack = nullptr;
    QList<HXViewController *> m_panes;
    QList<QAction *> m_tabs;
};
