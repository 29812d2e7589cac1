#pragma once

#include "HXSheetViewController.h"

#include <QPointer>

class QLineEdit;
class QPushButton;

// The new-folder sheet ("Folder"): a name, and a folder into which hosts are dropped. The
// name typed stays for the next presentation.
class HXNewFolderViewController : public HXSheetViewController
{
    Q_OBJECT

public:
    explicit HXNewFolderViewController(QWidget *parent = nullptr);

    QLineEdit *nameTextField() const { return m_nameTextField; }
    QPushButton *addButton() const { return m_addButton; }

    // Makes the folder, saves, selects it in the sidebar and closes the sheet.
    void createNewFolder();

protected:
    void viewDidAppear() override;

private:
    QLineEdit *m_nameTextField = nullptr;
    QPushButton *m_addButton = nullptr;
};
