#pragma once

#include "ui/preferences/HXPreferencesRuleEditorViewController.h"

// What tests read of HXPreferencesRuleEditorViewController that the application does not.
struct HXPreferencesRuleEditorViewControllerTestAccess
{
    // The action of the selected tab.
    static Action *selectedAction(const HXPreferencesRuleEditorViewController *c) { return c->m_selectedAction.data(); }
    static QComboBox *eventTriggerPopUp(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_eventTriggerPopUp;
    }
    static HXPredicateEditor *predicateEditor(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_predicateEditor;
    }
    static QCheckBox *onlyMonitoringHostsCheckBox(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_onlyMonitoringHostsCheckBox;
    }
    // The "active" switch and the Boolean option (valueBoolean) of a tab; null where none.
    static QCheckBox *activeCheckBox(const HXPreferencesRuleEditorViewController *c, const QString &type)
    {
        return c->m_activeCheckBoxes.value(type);
    }
    static QCheckBox *optionCheckBox(const HXPreferencesRuleEditorViewController *c, const QString &type)
    {
        return c->m_optionCheckBoxes.value(type);
    }
    static QComboBox *soundsPopUpButton(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_soundsPopUpButton;
    }
    static QLineEdit *mailAddressTextField(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_mailAddressTextField;
    }
    static QLineEdit *mailSubjectTextField(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_mailSubjectTextField;
    }
    static QPlainTextEdit *mailBodyTextView(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_mailBodyTextView;
    }
    static QListWidget *placeholderTokenField(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_placeholderTokenField;
    }
    static QLineEdit *notificationTitleTextField(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_notificationTitleTextField;
    }
    static QLineEdit *notificationTextTextField(const HXPreferencesRuleEditorViewController *c)
    {
        return c->m_notificationTextTextField;
    }
    // How often the image menu was built (once per editor).
    static int imageMenuBuildCount(const HXPreferencesRuleEditorViewController *c) { return c->m_imageMenuBuilds; }
};
