#pragma once

#include <QString>

class QCheckBox;
class UserDefaults;

// Binds a check box to a Boolean default: a click writes the key at once, and the box follows
// the key when it changes elsewhere (a revert).
void bindCheckBox(QCheckBox *box, UserDefaults *defaults, const QString &key);
