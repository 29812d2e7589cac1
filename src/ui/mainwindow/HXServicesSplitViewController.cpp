#include "HXServicesSplitViewController.h"

#include "platform/UserDefaults.h"

HXServicesSplitViewController::HXServicesSplitViewController(QWidget *parent)
    : HXSplitViewController(Qt::Vertical, parent)
{
    setObjectName(QStringLiteral("HXServicesSplitViewController"));
}

void HXServicesSplitViewController::viewWillAppear()
{
    if (!splitViewItems().isEmpty()) {
        const double height = defaults()->doubleForKey(QStringLiteral("ServicesTableViewHeight"));
        QList<int> sizes = splitView()->sizes();
        if (sizes.size() >= 2 && height > 0) {
            const int total = sizes.at(0) + sizes.at(1);
            sizes[0] = int(height);
            sizes[1] = qMax(0, total - int(height));
            splitView()->setSizes(sizes);
        }
        // Before the first layout: the services item takes that height.
        splitViewItems().first()->setPreferredThickness(int(height));
    }
    HXSplitViewController::viewWillAppear();
}

void HXServicesSplitViewController::viewDidDisappear()
{
    // The first item holds the services overview.
    if (!splitViewItems().isEmpty())
        if (HXViewController *services = splitViewItems().first()->viewController())
            defaults()->setDouble(services->height(), QStringLiteral("ServicesTableViewHeight"));
    HXSplitViewController::viewDidDisappear();
}
