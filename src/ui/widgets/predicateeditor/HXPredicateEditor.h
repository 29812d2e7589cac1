#pragma once

#include "HXPredicateEditorRowTemplate.h"

#include <QWidget>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

// An editor of host predicates, row by row: the top row and every group row say whether all,
// any or none of the rows under them must hold; the other rows compare one property (chosen
// in their first pop-up) with a value. The rows come from the row templates it is given; a
// stored predicate loads back into rows, and objectValue() builds the predicate from them
// through the predicate module (print it with format() for the canonical text).
class HXPredicateEditor : public QWidget
{
    Q_OBJECT

public:
    explicit HXPredicateEditor(QWidget *parent = nullptr);
    ~HXPredicateEditor() override;

    void setRowTemplates(std::vector<std::unique_ptr<HXPredicateEditorRowTemplate>> templates);

    // An invalid predicate removes every row. A predicate no template shows is kept in
    // free-text rows when a text template is among the templates, else left out.
    void setObjectValue(const Predicate &predicate);
    // Rows offered as a start: each counts as a condition once the user changes it. Rows the
    // user adds count from their first change as well.
    void setSuggestedObjectValue(const Predicate &predicate);
    // The rows' predicate; invalid without rows.
    Predicate objectValue() const;
    // The same without the offered or added rows the user left empty and unchanged.
    Predicate filledObjectValue() const;
    int numberOfRows() const;

    // Adds a comparison row (under a new top row when there is none).
    void addComparisonRow();

Q_SIGNALS:
    void objectValueChanged();

private:
    friend struct HXPredicateEditorTestAccess;
    // One line per row, indented by depth: the texts of the row's controls (rows are known
    // only here).
    QString rowsDescription() const;
    struct Row;
    std::unique_ptr<Row> makeRow(const Predicate &predicate, Row *parent);
    std::unique_ptr<Row> makeComparisonRow(Row *parent, int prototype = -1, int leftIndex = 0);
    std::unique_ptr<Row> makeCompoundRow(Row *parent);
    void buildRowWidget(Row *row);
    void fillRowControls(Row *row);
    void keyChosen(Row *row, int item);
    void addAfter(Row *row, bool compound);
    void removeRow(Row *row);
    void relayout();
    void changed();
    void load(const Predicate &predicate);
    Predicate predicateOfRow(const Row *row, bool filledOnly) const;
    int comparisonPrototypeMatching(const Predicate &predicate) const;

    std::vector<std::unique_ptr<HXPredicateEditorRowTemplate>> m_templates;
    std::unique_ptr<Row> m_root;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_emptyRow = nullptr;
};
