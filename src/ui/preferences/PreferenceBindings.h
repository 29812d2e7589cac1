#pragma once

#include <QString>

class QCheckBox;
class QLabel;
class QWidget;
class UserDefaults;

// Binds a check box to a Boolean default: a click writes the key at once, and the box follows
// the key when it changes elsewhere (a revert).
void bindCheckBox(QCheckBox *box, UserDefaults *defaults, const QString &key);

// A label whose mnemonic ("&" before its letter) gives the keyboard focus to `buddy`.
QLabel *labelFor(const QString &text, QWidget *buddy);
