#include "OSBRulesPreferencesViewController.h"

#include <QVBoxLayout>

OSBRulesPreferencesViewController::OSBRulesPreferencesViewController(QWidget *parent)
    : HXViewController(parent)
{
    new QVBoxLayout(this);
}
