#pragma once

#include "model/predicate/Predicate.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>

// One kind of row of a predicate editor: either a comparison of one of its key paths
// (left expressions) with a value, or a compound row (all / any / none of the rows under
// it). The editor keeps the templates it is given as prototypes and gives every row its own
// copy (clone()), which owns the row's views (templateViews()) and reads its predicate from
// them. Values typed by the user go into the predicate tree as bound constants.
class HXPredicateEditorRowTemplate
{
public:
    enum class ValueType {
        String, // a line edit
        Integer, // a line edit that takes whole numbers
        Double, // a line edit that takes decimal numbers
        Constants, // a pop-up of the template's constants
    };
    struct Constant
    {
        QVariant value;
        QString title;
    };

    // A comparison row over the key paths, each with its title.
    HXPredicateEditorRowTemplate(const QList<QPair<QString, QString>> &keyPaths, ValueType valueType,
        const QList<Predicate::Operator> &operators, Predicate::Options options = Predicate::NoOptions);
    // A comparison row that offers the constants in a pop-up.
    HXPredicateEditorRowTemplate(const QList<QPair<QString, QString>> &keyPaths, const QList<Constant> &constants,
        const QList<Predicate::Operator> &operators);
    // A compound row of the types And (all), Or (any) and Not (none).
    explicit HXPredicateEditorRowTemplate(const QList<Predicate::Type> &compoundTypes);
    virtual ~HXPredicateEditorRowTemplate();

    virtual std::unique_ptr<HXPredicateEditorRowTemplate> clone() const;

    bool isCompound() const { return !m_compoundTypes.isEmpty(); }
    QList<Predicate::Type> compoundTypes() const { return m_compoundTypes; }
    QList<Expression> leftExpressions() const;
    QStringList leftTitles() const;
    QList<Predicate::Operator> operators() const { return m_operators; }
    ValueType valueType() const { return m_valueType; }

    // The left expression the row compares (an index into leftExpressions()).
    int currentLeftIndex() const { return m_leftIndex; }
    void setCurrentLeftIndex(int index);

    // The row's views, made on the first call and owned by the template until a row widget
    // takes them as children.
    virtual QList<QWidget *> templateViews();

    // How well the template shows the predicate: 0 not at all, 1 exactly.
    virtual double matchForPredicate(const Predicate &predicate) const;
    // Sets the views from a predicate the template matches.
    virtual void setPredicate(const Predicate &predicate);
    // The row's predicate; compound rows join the subpredicates.
    virtual Predicate predicateWithSubpredicates(const QList<Predicate> &subpredicates) const;
    // For a compound predicate, the predicates its rows show; none for comparisons.
    virtual QList<Predicate> displayableSubpredicatesOfPredicate(const Predicate &predicate) const;

    // Called when the user changes a view (the editor follows to announce its change).
    std::function<void()> changed;

protected:
    HXPredicateEditorRowTemplate() = default;
    void notifyChanged() const
    {
        if (changed)
            changed();
    }
    // Views that clones made keep until the template goes.
    void keepView(QWidget *view) { m_views << view; }
    QList<QPointer<QWidget>> m_views;
    QList<QPair<QString, QString>> m_keyPaths;
    int m_leftIndex = 0;

private:
    void makeComparisonViews();
    void makeCompoundViews();

    ValueType m_valueType = ValueType::String;
    QList<Predicate::Operator> m_operators;
    Predicate::Options m_defaultOptions = Predicate::NoOptions;
    Predicate::Options m_options = Predicate::NoOptions;
    QList<Constant> m_constants;
    QList<Predicate::Type> m_compoundTypes;
    bool m_viewsMade = false;

    // Comparison views.
    QPointer<class QComboBox> m_operatorPopUp;
    QPointer<class QLineEdit> m_valueField;
    QPointer<class QComboBox> m_constantPopUp;
    QPointer<class QToolButton> m_matchCaseButton;
    // Compound view.
    QPointer<class QComboBox> m_compoundPopUp;
};

// A free predicate text for comparisons no other template shows, parsed through the
// predicate module (never spliced into another text).
class HXPredicateTextRowTemplate : public HXPredicateEditorRowTemplate
{
public:
    HXPredicateTextRowTemplate(const QString &title);
    std::unique_ptr<HXPredicateEditorRowTemplate> clone() const override;
    QList<QWidget *> templateViews() override;
    double matchForPredicate(const Predicate &predicate) const override;
    void setPredicate(const Predicate &predicate) override;
    Predicate predicateWithSubpredicates(const QList<Predicate> &subpredicates) const override;

private:
    QPointer<class QLineEdit> m_field;
    QString m_text;
};
