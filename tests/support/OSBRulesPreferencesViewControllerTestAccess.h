#pragma once

#include "ui/preferences/OSBRulesPreferencesViewController.h"

// What tests read of OSBRulesPreferencesViewController that the application does not.
struct OSBRulesPreferencesViewControllerTestAccess
{
    static QPushButton *editButton(const OSBRulesPreferencesViewController *c) { return c->m_editButton; }
    static QPushButton *duplicateButton(const OSBRulesPreferencesViewController *c) { return c->m_duplicateButton; }
    static QPushButton *standardRulesButton(const OSBRulesPreferencesViewController *c) { return c->m_standardButton; }
    // The open rule editor, if any.
    static HXPreferencesRuleEditorViewController *ruleEditor(const OSBRulesPreferencesViewController *c)
    {
        return c->m_ruleEditor.data();
    }
    static QLineEdit *mailServerTextField(const OSBRulesPreferencesViewController *c)
    {
        return c->m_mailServerTextField;
    }
    static QSpinBox *mailPortField(const OSBRulesPreferencesViewController *c) { return c->m_mailPortField; }
    static QLineEdit *mailUserTextField(const OSBRulesPreferencesViewController *c) { return c->m_mailUserTextField; }
    static QCheckBox *mailUseSslCheckBox(const OSBRulesPreferencesViewController *c) { return c->m_mailUseSslCheckBox; }
    static QProgressBar *testMailProgressIndicator(const OSBRulesPreferencesViewController *c)
    {
        return c->m_testMailProgressIndicator;
    }
};
