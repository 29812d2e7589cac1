#pragma once

#include "HXPreferencesRuleEditorViewController.h"
#include "ui/mainwindow/HXViewController.h"

#include <QList>
#include <QPointer>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class Rule;
class RuleListModel;

// The rules pane: every rule of the store in the order of its viewPosition, with add and edit
// through the rule editor sheet, remove, duplicate, drag to reorder (or copy, with Ctrl held)
// and the standard rules; and the SMTP account of the e-mail actions with a test mail. Rule
// changes go straight into the shared context; the application saves it. The SMTP settings
// are user defaults ("MailServer", "MailPort", "MailUser", "MailUseSSL"), the password a
// keychain item of the user name.
class OSBRulesPreferencesViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit OSBRulesPreferencesViewController(QWidget *parent = nullptr);

    // Every rule, by ascending viewPosition.
    QList<Rule *> rules() const;
    QList<Rule *> selectedRules() const;
    QTableView *rulesTableView() const { return m_tableView; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *removeButton() const { return m_removeButton; }

    // Opens the rule editor sheet on a new rule / on the selected rule (nothing without one).
    void addRule();
    void editSelectedRule();
    void removeRule();
    void duplicateSelectedRule();
    void deleteAllRulesAndCreateStandard();
    void addStandardRules();
    // Places `moved` (or copies of them) above row `row`; positions stay 0, 1, 2, ... .
    void dropRules(const QList<int> &rows, int row, bool copy);
    // A new rule with the source's attributes and copies of its actions, position -1.
    Rule *copyRule(Rule *source);
    void reload();

    QLineEdit *mailPasswordSecureTextField() const { return m_mailPasswordSecureTextField; }
    QLineEdit *testMailTextField() const { return m_testMailTextField; }
    QPushButton *testMailButton() const { return m_testMailButton; }

    // The SMTP password of the user in "MailUser"; "" without a user or an item. Waits for the
    // keychain: the pane itself reads it with loadMailPassword().
    QString mailPassword() const;
    // Keeps the password for the current user: a new or updated item, or none when empty.
    void setMailPassword(const QString &password);
    // After "MailUser" changed: the password in the field goes to the new user's item.
    void changeMailUser();
    // The test address check.
    static bool stringIsValidEmail(const QString &address);
    void sendTestMail();

protected:
    void viewWillAppear() override;

private:
    friend struct OSBRulesPreferencesViewControllerTestAccess;

    void renumber(const QList<Rule *> &ordered);
    void openRuleEditor(Rule *rule);
    QWidget *makeMailAccountBox();
    void loadMailFields();
    // Stores the password as the item of `user`, or removes that item for an empty password;
    // a failure is logged with `tag`.
    // Fills the password field from the keychain once it answers.
    void loadMailPassword();
    static void storeMailPassword(const QString &user, const QString &password, const QString &tag);

    QTableView *m_tableView = nullptr;
    RuleListModel *m_model = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_duplicateButton = nullptr;
    QPushButton *m_standardButton = nullptr;
    QPointer<HXPreferencesRuleEditorViewController> m_ruleEditor;

    QLineEdit *m_mailServerTextField = nullptr;
    QSpinBox *m_mailPortField = nullptr;
    QLineEdit *m_mailUserTextField = nullptr;
    QLineEdit *m_mailPasswordSecureTextField = nullptr;
    QCheckBox *m_mailUseSslCheckBox = nullptr;
    QLineEdit *m_testMailTextField = nullptr;
    QPushButton *m_testMailButton = nullptr;
    QProgressBar *m_testMailProgressIndicator = nullptr;
};
