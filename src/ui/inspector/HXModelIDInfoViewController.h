#pragma once

#include "ui/mainwindow/HXViewController.h"

#include <QHash>
#include <optional>

class QLabel;

// The popover that tells which model the selected host is: its model name, its processor
// architecture (the processor as tooltip) and a description, from the model-information
// table. The fields are filled each time it is about to be shown; it edits nothing.
class HXModelIDInfoViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXModelIDInfoViewController(QWidget *parent = nullptr);

    QLabel *modelTextField() const { return m_modelTextField; }
    QLabel *architectureTextField() const { return m_architectureTextField; }
    QLabel *descriptionTextField() const { return m_descriptionTextField; }

    // Shows the popover under the anchor.
    void popup(QWidget *anchor);
    // Fills the fields from the host list's selected host (what showing it does).
    void fill();
    // Fills the fields from a host's model information and model identifier.
    void fill(const std::optional<QHash<QString, QString>> &info, const QString &modelID);

protected:
    void viewWillAppear() override;

private:
    QLabel *m_modelTextField = nullptr;
    QLabel *m_architectureTextField = nullptr;
    QLabel *m_descriptionTextField = nullptr;
};
