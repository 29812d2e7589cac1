#pragma once

#include "model/entities/Action.h"
#include "model/entities/Rule.h"
#include "refdata/HXHostImage.h"
#include "ui/scans/HXSheetViewController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class HXPredicateEditor;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;

// The rule editor sheet: description, event trigger, predicate, the monitored-hosts flag and
// one tab per action (host image, sound, e-mail, notification). It edits the Rule and Action
// objects of the main context directly; the rule is inactive in the store while the sheet is
// open. Cancel (or any dismissal other than apply) brings back every value the rule and its
// actions had when the sheet was shown, and a rule made by the sheet is deleted again.
// One editor per presentation.
class HXPreferencesRuleEditorViewController : public HXSheetViewController
{
    Q_OBJECT

public:
    explicit HXPreferencesRuleEditorViewController(QWidget *parent = nullptr);

    // Makes the sheet insert a new rule, with one action per tab, when it is shown.
    bool createNewRule() const { return m_createNewRule; }
    void setCreateNewRule(bool create) { m_createNewRule = create; }
    // The rule being edited (the new one once the add sheet is shown).
    Rule *selectedRule() const { return m_selectedRule.data(); }
    void setSelectedRule(Rule *rule) { m_selectedRule = rule; }
    // The sound names offered by the sound pop-up, read when the editor is made.
    const QStringList &systemSounds() const { return m_systemSounds; }

    // The tab identifiers, in tab order: the action types.
    static QStringList actionTypes();
    // The recipient check of e-mail actions (whole-string match).
    static bool isValidRecipientAddress(const QString &address);

    QLineEdit *descriptionTextField() const { return m_descriptionTextField; }
    QTabWidget *actionsTabView() const { return m_actionsTabView; }
    QComboBox *imagesPopUpButton() const { return m_imagesPopUpButton; }
    QPushButton *applyButton() const { return m_applyButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    void applyRuleEdits();
    void cancelRuleEdit();
    // Saves the context when it has changes; a failure is logged.
    void saveAction();
    // Switches the selected action off, with an alert, while the SMTP account is incomplete.
    void checkIfMailSettingsAreOkay();
    void playSelectedSound();
    void selectHostImage();
    void selectActionOfType(const QString &type);

Q_SIGNALS:
    // The sheet went away (applied or not); the editor may be deleted.
    void closed();

protected:
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

private:
    friend struct HXPreferencesRuleEditorViewControllerTestAccess;

    QWidget *makeActionPage(const QString &type, const QString &switchTitle);
    Action *actionOfType(const QString &type) const;
    void tabSelected(int index);
    void buildImageMenu();
    void loadControls();
    void loadActionControls(const QString &type);
    // Writes a value of the tab's action (not while the controls are being loaded).
    void writeAction(const QString &type, const QString &key, const QVariant &value);
    void writeRule(const QString &key, const QVariant &value);
    // Switches the e-mail action off and tells the user why.
    void switchMailActionOff(Action *action, const QString &message, const QString &text);
    void takeSnapshot();
    void restoreSnapshot();

    bool m_createNewRule = false;
    bool m_selectedRuleIsActive = true;
    bool m_applied = false;
    bool m_open = false;
    bool m_loading = false;
    int m_imageMenuBuilds = 0;
    QPointer<Rule> m_selectedRule;
    QPointer<Action> m_selectedAction;
    QStringList m_systemSounds;
    HXHostImageList m_hostImageArray;
    bool m_hostImagesTaken = false;
    // The values of the rule and its actions when the sheet was shown.
    QVariantMap m_ruleSnapshot;
    QList<QPair<QPointer<Action>, QVariantMap>> m_actionSnapshots;

    QLineEdit *m_descriptionTextField = nullptr;
    QComboBox *m_eventTriggerPopUp = nullptr;
    HXPredicateEditor *m_predicateEditor = nullptr;
    QCheckBox *m_onlyMonitoringHostsCheckBox = nullptr;
    QTabWidget *m_actionsTabView = nullptr;
    QHash<QString, QCheckBox *> m_activeCheckBoxes;
    QHash<QString, QCheckBox *> m_optionCheckBoxes;
    QComboBox *m_imagesPopUpButton = nullptr;
    QComboBox *m_soundsPopUpButton = nullptr;
    QLineEdit *m_mailAddressTextField = nullptr;
    QLineEdit *m_mailSubjectTextField = nullptr;
    QPlainTextEdit *m_mailBodyTextView = nullptr;
    QListWidget *m_placeholderTokenField = nullptr;
    QLineEdit *m_notificationTitleTextField = nullptr;
    QLineEdit *m_notificationTextTextField = nullptr;
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
