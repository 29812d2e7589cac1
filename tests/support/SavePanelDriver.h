#pragma once

// Answers Qt's own save dialog as a user does: a name typed into it, Return, and the
// question before a file is replaced answered. Each step runs from a timer of its own, so a
// step that opens a modal loop (the dialog, its question) leaves the next one polling in it.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace savepanel {

// Runs step once a visible modal widget of type T is the active one; deleting the timer
// it returns calls it off.
template <class T> QTimer *onModal(QObject *owner, std::function<void(T *)> step)
{
    auto *poll = new QTimer(owner);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, step] {
        auto *widget = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!widget || !widget->isVisible() || !poll->isActive())
            return;
        poll->stop();
        poll->deleteLater();
        step(widget);
    });
    poll->start();
    return poll;
}

struct Run
{
    QString title; // the dialog's
    QString directory; // where it opened
    QStringList questions; // the texts of the questions before a file is replaced
    std::function<void()> afterNo; // runs while the dialog is open again after "No"
    bool accepted = false;
};

// Types name into the dialog and presses Return, as a user does (a completion list that
// opens is closed first).
inline void typeAndReturn(QFileDialog *dialog, const QString &name)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, name);
    if (edit->completer() && edit->completer()->popup()->isVisible())
        edit->completer()->popup()->hide();
    QTest::keyClick(edit, Qt::Key_Return);
}

// In the next save dialog: types name and presses Return; answers the question before a
// file is replaced with "No" (the dialog stays), then presses Return again and answers
// "Yes". Without a question the dialog closes at the first Return.
inline void typeNameThenNoThenYes(QObject *owner, const QString &name, Run *run)
{
    onModal<QFileDialog>(owner, [owner, name, run](QFileDialog *dialog) {
        run->title = dialog->windowTitle();
        run->directory = dialog->directory().absolutePath();
        QObject::connect(dialog, &QDialog::accepted, owner, [run] { run->accepted = true; });
        QPointer<QTimer> no = onModal<QMessageBox>(owner, [run](QMessageBox *question) {
            run->questions << question->text();
            question->button(QMessageBox::No)->click();
        });
        typeAndReturn(dialog, name);
        if (run->accepted || !dialog->isVisible()) {
            delete no.data();
            return;
        }
        if (run->afterNo)
            run->afterNo();
        onModal<QMessageBox>(owner, [run](QMessageBox *question) {
            run->questions << question->text();
            question->button(QMessageBox::Yes)->click();
        });
        QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    });
}

} // namespace savepanel
