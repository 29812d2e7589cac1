#pragma once

#include "ui/hostimages/HXHostImageChooserViewController.h"

#include <QPushButton>

struct HXHostImageChooserViewControllerTestAccess
{
    static bool isDeleteButtonVisible(const HXHostImageChooserViewController *c)
    {
        return !c->deleteButton->isHidden();
    }
};
