#include "HXSheetViewController.h"

#include "HXNewCustomScanViewController.h"
#include "HXNewFolderViewController.h"
#include "HXNewSmartFolderViewController.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

HXSheetViewController::HXSheetViewController(QWidget *parent)
    : HXViewController(parent)
{
}

HXSheetViewController::~HXSheetViewController()
{
    // A sheet owned elsewhere (a pane, a test) takes its dialog with it; a dialog that is
    // deleting its children goes on its own.
    if (QWidget *dialog = m_dialog.data(); dialog && parentWidget() == dialog) {
        setParent(nullptr);
        dialog->deleteLater();
    }
}

Qt::WindowFlags HXSheetViewController::dialogFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void HXSheetViewController::presentAsSheet(QWidget *over)
{
    QWidget *window = over ? over->window() : nullptr;
    if (window == this || (m_dialog && window == m_dialog))
        window = nullptr;
    if (!m_dialog || m_dialog->parentWidget() != window) {
        QPointer<QWidget> old = m_dialog;
        auto *dialog = new QDialog(window, dialogFlags());
        dialog->setObjectName(objectName() + QStringLiteral("Sheet"));
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetMinimumSize);
        setParent(dialog);
        layout->addWidget(this);
        // Escape and the window's close button end in a rejection: a plain dismissal.
        connect(dialog, &QDialog::rejected, this, &HXSheetViewController::dismiss);
        m_dialog = dialog;
        delete old.data();
    }
    m_dialog->setWindowTitle(windowTitle());
    m_dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The default button is known to the dialog only once the button sits in it.
    if (m_defaultButton) {
        m_defaultButton->setDefault(false);
        m_defaultButton->setDefault(true);
    }
    loadViewIfNeeded();
    show();
    m_dialog->adjustSize();
    if (window) {
        // Near the top of the window it belongs to, within the screen's free area.
        const QRect frame = window->geometry();
        WindowPlacement::setGeometryOnScreen(m_dialog,
            QRect(QPoint(frame.center().x() - m_dialog->width() / 2, frame.top() + 40), m_dialog->size()));
    }
    m_dialog->show();
    m_dialog->activateWindow();
}

void HXSheetViewController::dismiss()
{
    if (m_dialog && parentWidget() == m_dialog)
        m_dialog->hide();
    else
        hide();
}

void HXSheetViewController::setDefaultButton(QPushButton *button)
{
    m_defaultButton = button;
    button->setDefault(true);
}

QLabel *HXSheetViewController::makeMessageLabel()
{
    if (!m_messageLabel) {
        m_messageLabel = new QLabel(this);
        m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
        m_messageLabel->setWordWrap(true);
        m_messageLabel->setTextFormat(Qt::PlainText);
        QPalette palette = m_messageLabel->palette();
        palette.setColor(QPalette::WindowText, QColor(0xe0, 0x1b, 0x24));
        m_messageLabel->setPalette(palette);
        m_messageLabel->hide();
    }
    return m_messageLabel;
}

void HXSheetViewController::showInputProblem(const QString &problem)
{
    if (m_messageLabel) {
        m_messageLabel->setText(problem);
        m_messageLabel->setVisible(!problem.isEmpty());
    }
    if (m_defaultButton)
        m_defaultButton->setEnabled(problem.isEmpty());
}

void HXSheetViewController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    // Return and Enter (also with Ctrl) press the default button, only while it is enabled.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier
        && m_defaultButton && m_defaultButton->isVisible()) {
        if (m_defaultButton->isEnabled())
            m_defaultButton->click();
        event->accept();
        return;
    }
    HXViewController::keyPressEvent(event);
}

void HXSheetViewController::closeEvent(QCloseEvent *event)
{
    event->ignore();
    dismiss();
}

bool HXSheetViewController::saveAndSelect(Scan *scan, const QString &saveErrorTag)
{
    if (ManagedObjectContext *context = managedObjectContext()) {
        StoreError error;
        if (!context->save(&error))
            hxLog(saveErrorTag + QStringLiteral(" - ") + error.message);
    }
    HXTreeController *tree = scansTreeController();
    if (!tree || !scan)
        return false;
    tree->model()->refresh();
    const std::optional<QList<int>> path = tree->indexPathOfObject(scan);
    return path && tree->setSelectionIndexPath(*path);
}

// ---- shared instances -------------------------------------------------------------------------

namespace {
template <class T> T *shared(QPointer<T> &slot)
{
    if (!slot)
        slot = new T;
    return slot.data();
}
QPointer<HXNewCustomScanViewController> s_customScan;
QPointer<HXNewFolderViewController> s_folder;
QPointer<HXNewSmartFolderViewController> s_smartFolder;
} // namespace

HXNewCustomScanViewController *HXScanSheets::customScanSheet() { return shared(s_customScan); }
HXNewFolderViewController *HXScanSheets::folderSheet() { return shared(s_folder); }
HXNewSmartFolderViewController *HXScanSheets::smartFolderSheet() { return shared(s_smartFolder); }

QWidget *HXScanSheets::sheetParent()
{
    if (QWidget *main = HXViewControllerManager::sharedInstance()->mainWindow())
        return main;
    return QApplication::activeWindow();
}
