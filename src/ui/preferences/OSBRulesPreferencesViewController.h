#pragma once

#include "ui/mainwindow/HXViewController.h"

#include <QList>

class QPushButton;
class QTableView;
class Rule;
class RuleListModel;

// The rules pane: every rule of the store in the order of its viewPosition, with remove,
// duplicate, drag to reorder (or copy, with Ctrl held) and the standard rules. Changes go
// straight into the shared context; the application saves it.
class OSBRulesPreferencesViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit OSBRulesPreferencesViewController(QWidget *parent = nullptr);

    // Every rule, by ascending viewPosition.
    QList<Rule *> rules() const;
    QList<Rule *> selectedRules() const;
    QTableView *rulesTableView() const { return m_tableView; }
    QPushButton *removeButton() const { return m_removeButton; }
    QPushButton *duplicateButton() const { return m_duplicateButton; }
    QPushButton *standardRulesButton() const { return m_standardButton; }

    void removeRule();
    void duplicateSelectedRule();
    void deleteAllRulesAndCreateStandard();
    void addStandardRules();
    // Places `moved` (or copies of them) above row `row`; positions stay 0, 1, 2, ... .
    void dropRules(const QList<int> &rows, int row, bool copy);
    // A new rule with the source's attributes and copies of its actions, position -1.
    Rule *copyRule(Rule *source);
    void reload();

protected:
    void viewWillAppear() override;

private:
    void renumber(const QList<Rule *> &ordered);

    QTableView *m_tableView = nullptr;
    RuleListModel *m_model = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_duplicateButton = nullptr;
    QPushButton *m_standardButton = nullptr;
};
