#include "PreferenceBindings.h"

#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QLabel>

void bindCheckBox(QCheckBox *box, UserDefaults *defaults, const QString &key)
{
    box->setChecked(defaults->boolForKey(key));
    QObject::connect(
        box, &QCheckBox::clicked, defaults, [defaults, key](bool checked) { defaults->setBool(checked, key); });
    QObject::connect(defaults, &UserDefaults::changed, box, [box, defaults, key](const QString &changed) {
        if (changed == key)
            box->setChecked(defaults->boolForKey(key));
    });
}

QLabel *labelFor(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, buddy->parentWidget());
    label->setBuddy(buddy);
    return label;
}
