#pragma once

#include "ui/bonjour/HXBonjourBrowserViewController.h"

#include <QLabel>
#include <QVBoxLayout>

// What tests read of HXBonjourBrowserViewController that the application does not.
struct HXBonjourBrowserViewControllerTestAccess
{
    // Shown while no avahi daemon answers.
    static QLabel *noDaemonLabel(const HXBonjourBrowserViewController *c) { return c->m_noDaemonLabel; }
    // The label and value texts of the details, top to bottom (tests and copy).
    static QList<QPair<QString, QString>> detailRows(const HXBonjourBrowserViewController *c)
    {
        QList<QPair<QString, QString>> rows;
        for (int i = 0; i < c->m_propertiesLayout->count(); ++i) {
            QWidget *row = c->m_propertiesLayout->itemAt(i)->widget();
            if (!row || !row->layout())
                continue;
            auto *label = qobject_cast<QLabel *>(row->layout()->itemAt(0)->widget());
            auto *value = qobject_cast<QLabel *>(row->layout()->itemAt(1)->widget());
            if (label && value)
                rows.append({ label->text(), value->text() });
        }
        return rows;
    }
};
