#pragma once

#include "ui/mainwindow/HXViewController.h"

#include <QDialog>
#include <QPointer>

class HXNewCustomScanViewController;
class HXNewFolderViewController;
class HXNewSmartFolderViewController;
class ManagedObjectContext;
class QLabel;
class QPushButton;
class Scan;

// A view controller shown as a sheet: the content of a window-modal QDialog over a window,
// made once and shown again at every presentation. Return presses the default button (never
// while it is disabled), Escape and the cancel button dismiss it.
class HXSheetViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXSheetViewController(QWidget *parent = nullptr);
    ~HXSheetViewController() override;

    // Shows the sheet over the window of `over` (an application-modal dialog without one).
    void presentAsSheet(QWidget *over);
    void dismiss();
    // The dialog holding the sheet; null before the first presentation.
    QDialog *dialog() const { return qobject_cast<QDialog *>(m_dialog.data()); }
    // The inline message under the sheet's controls (hidden while there is none).
    QLabel *messageLabel() const { return m_messageLabel; }

    // The window flags of every sheet and custom dialog: a title and a close button, no
    // minimise or maximise.
    static Qt::WindowFlags dialogFlags();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    // The button Return presses.
    void setDefaultButton(QPushButton *button);
    // Makes the label that shows what is wrong with the input (kept hidden until a message).
    QLabel *makeMessageLabel();
    // Shows the problem inline (hidden when empty) and enables the default button only
    // without one.
    void showInputProblem(const QString &problem);

    // Saves the context (logging "<tag> - <error>" on failure), brings the scans tree up to
    // date and selects the scan there; false when the tree does not hold it.
    bool saveAndSelect(Scan *scan, const QString &saveErrorTag);

private:
    QPointer<QWidget> m_dialog; // the QDialog; held as a widget, which it still is while it dies
    QPointer<QPushButton> m_defaultButton;
    QLabel *m_messageLabel = nullptr;
};

// The sheets the application's commands and the sidebar share: one instance each, made on
// first use, shown over the main window.
namespace HXScanSheets {
HXNewCustomScanViewController *customScanSheet();
HXNewFolderViewController *folderSheet();
HXNewSmartFolderViewController *smartFolderSheet();
// The main window (or the active window) that sheets are shown over.
QWidget *sheetParent();
} // namespace HXScanSheets
