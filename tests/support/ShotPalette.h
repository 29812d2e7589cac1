#pragma once

#include "Waits.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QTest>

// The palettes the screenshot tools draw with: the style's own (light) and a dark one.
inline QPalette shotPalette(bool dark)
{
    if (!dark)
        return QApplication::style()->standardPalette();
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    p.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    // The bevel shades: styles etch disabled text with Light, which must not glare on dark.
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, QColor(0x7a, 0x7a, 0x7a));
    return p;
}

inline QPalette shotDarkPalette()
{
    return shotPalette(true);
}

// Runs `shoot` in the light palette, then in the dark one ("-light", "-dark" for its file
// name), each once it has reached every widget; the light one again afterwards.
template <typename Fn> void inShotPalettes(Fn shoot)
{
    const QPalette light = QApplication::palette();
    for (const bool dark : { false, true }) {
        QApplication::setPalette(dark ? shotPalette(true) : light);
        QTest::qWait(hx::test::waitMs(300));
        shoot(dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
    }
    QApplication::setPalette(light);
    QTest::qWait(hx::test::waitMs(300));
}
