#pragma once

#include "Waits.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

// Under Xvfb with a window manager: runs `show`, which brings up a real message box (at once or
// later), saves what the screen shows of `area(box)` to `file` once the box is up, and closes the
// box with `answer`. Whether the picture was taken (within ten seconds).
inline bool shootMessageBox(const QString &file, const std::function<QRect(QMessageBox *)> &area,
    const std::function<void(QMessageBox *)> &answer, const std::function<void()> &show)
{
    bool shot = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || shot)
            return;
        shot = true;
        QTest::qWait(hx::test::waitMs(500));
        const QRect r = area(box);
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(file);
        answer(box);
    });
    poll.start(50);
    show();
    QTest::qWaitFor([&] { return shot; }, hx::test::waitMs(10000));
    return shot;
}
