#pragma once

#include "ui/mainwindow/HXViewController.h"

struct HXViewControllerTestAccess
{
    static void setInterfaceInfo(HXViewController *c, DDNetworkInterfaceInfo *info) { c->m_interfaceInfo = info; }
};
