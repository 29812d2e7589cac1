#pragma once

#include "HXSheetViewController.h"
#include "model/entities/Scan.h"
#include "model/predicate/Predicate.h"

#include <QPointer>

class HXPredicateEditor;
class QLineEdit;
class QPushButton;

// The smart-folder sheet ("SmartFolder"): creates a smart folder from a host predicate and
// a name, or, while smartFolder() is set, edits that folder's predicate and name.
class HXNewSmartFolderViewController : public HXSheetViewController
{
    Q_OBJECT

public:
    explicit HXNewSmartFolderViewController(QWidget *parent = nullptr);

    // The predicate a new smart folder starts with: name contains "" (any case) and vendor is "".
    static Predicate startingPredicate();
    // Whether a comparison of the predicate compares with an empty text (a row left blank).
    static bool hasEmptyCondition(const Predicate &predicate);

    Scan *smartFolder() const { return m_smartFolder.data(); }
    void setSmartFolder(Scan *folder) { m_smartFolder = folder; }

    HXPredicateEditor *smartFolderPredicateEditor() const { return m_editor; }
    QLineEdit *nameTextField() const { return m_nameTextField; }
    QPushButton *confirmButton() const { return m_confirmButton; }

    // Updates the folder being edited, or makes a new one; then closes the sheet.
    void createOrUpdateSmartFolder();

protected:
    void viewWillAppear() override;
    void viewDidAppear() override;

private:
    void updateConfirmButton();
    QVariant predicateText() const;

    QPointer<Scan> m_smartFolder;
    HXPredicateEditor *m_editor = nullptr;
    QLineEdit *m_nameTextField = nullptr;
    QPushButton *m_confirmButton = nullptr;
    bool m_conditionsEdited = false; // the message waits for the user's first edit
};
