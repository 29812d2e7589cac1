#include "HXPredicateEditorRowTemplate.h"

#include "model/Localization.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QToolButton>

namespace {

QString operatorTitle(Predicate::Operator op)
{
    switch (op) {
    case Predicate::Operator::EqualTo:
        return hxLocalized("is");
    case Predicate::Operator::NotEqualTo:
        return hxLocalized("is not");
    case Predicate::Operator::LessThan:
        return hxLocalized("is less than");
    case Predicate::Operator::LessThanOrEqualTo:
        return hxLocalized("is less than or equal to");
    case Predicate::Operator::GreaterThan:
        return hxLocalized("is greater than");
    case Predicate::Operator::GreaterThanOrEqualTo:
        return hxLocalized("is greater than or equal to");
    case Predicate::Operator::Like:
        return hxLocalized("is like");
    case Predicate::Operator::Contains:
        return hxLocalized("contains");
    case Predicate::Operator::BeginsWith:
        return hxLocalized("begins with");
    case Predicate::Operator::EndsWith:
        return hxLocalized("ends with");
    case Predicate::Operator::Matches:
        return hxLocalized("matches");
    case Predicate::Operator::In:
        return hxLocalized("is in");
    }
    return {};
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isWhole(const QVariant &v)
{
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

} // namespace

HXPredicateEditorRowTemplate::HXPredicateEditorRowTemplate(const QList<QPair<QString, QString>> &keyPaths,
    ValueType valueType, const QList<Predicate::Operator> &operators, Predicate::Options options)
    : m_keyPaths(keyPaths)
    , m_valueType(valueType)
    , m_operators(operators)
    , m_defaultOptions(options)
    , m_options(options)
{
}

HXPredicateEditorRowTemplate::HXPredicateEditorRowTemplate(const QList<QPair<QString, QString>> &keyPaths,
    const QList<Constant> &constants, const QList<Predicate::Operator> &operators)
    : m_keyPaths(keyPaths)
    , m_valueType(ValueType::Constants)
    , m_operators(operators)
    , m_constants(constants)
{
}

HXPredicateEditorRowTemplate::HXPredicateEditorRowTemplate(const QList<Predicate::Type> &compoundTypes)
    : m_compoundTypes(compoundTypes)
{
}

HXPredicateEditorRowTemplate::~HXPredicateEditorRowTemplate()
{
    for (const QPointer<QWidget> &view : std::as_const(m_views))
        delete view.data();
}

std::unique_ptr<HXPredicateEditorRowTemplate> HXPredicateEditorRowTemplate::clone() const
{
    auto copy = std::unique_ptr<HXPredicateEditorRowTemplate>(new HXPredicateEditorRowTemplate);
    copy->m_keyPaths = m_keyPaths;
    copy->m_leftIndex = 0;
    copy->m_valueType = m_valueType;
    copy->m_operators = m_operators;
    copy->m_defaultOptions = m_defaultOptions;
    copy->m_options = m_defaultOptions;
    copy->m_constants = m_constants;
    copy->m_compoundTypes = m_compoundTypes;
    return copy;
}

QList<Expression> HXPredicateEditorRowTemplate::leftExpressions() const
{
    QList<Expression> out;
    for (const auto &[keyPath, title] : m_keyPaths)
        out << Expression::keyPath(keyPath);
    return out;
}

QStringList HXPredicateEditorRowTemplate::leftTitles() const
{
    QStringList out;
    for (const auto &[keyPath, title] : m_keyPaths)
        out << title;
    return out;
}

void HXPredicateEditorRowTemplate::setCurrentLeftIndex(int index)
{
    if (index >= 0 && index < m_keyPaths.size())
        m_leftIndex = index;
}

QList<QWidget *> HXPredicateEditorRowTemplate::templateViews()
{
    if (!m_viewsMade) {
        m_viewsMade = true;
        if (isCompound())
            makeCompoundViews();
        else
            makeComparisonViews();
    }
    QList<QWidget *> out;
    for (const QPointer<QWidget> &view : std::as_const(m_views)) {
        if (view)
            out << view.data();
    }
    return out;
}

void HXPredicateEditorRowTemplate::makeCompoundViews()
{
    m_compoundPopUp = new QComboBox;
    m_compoundPopUp->setObjectName(QStringLiteral("compoundPopUp"));
    for (Predicate::Type type : std::as_const(m_compoundTypes)) {
        const QString title = type == Predicate::Type::And ? hxLocalized("All")
            : type == Predicate::Type::Or                  ? hxLocalized("Any")
                                                           : hxLocalized("None");
        m_compoundPopUp->addItem(title, int(type));
    }
    QObject::connect(m_compoundPopUp, &QComboBox::activated, m_compoundPopUp, [this] { notifyChanged(); });
    auto *label = new QLabel(hxLocalized("of the following are true"));
    keepView(m_compoundPopUp);
    keepView(label);
}

void HXPredicateEditorRowTemplate::makeComparisonViews()
{
    m_operatorPopUp = new QComboBox;
    m_operatorPopUp->setObjectName(QStringLiteral("operatorPopUp"));
    for (Predicate::Operator op : std::as_const(m_operators))
        m_operatorPopUp->addItem(operatorTitle(op), int(op));
    QObject::connect(m_operatorPopUp, &QComboBox::activated, m_operatorPopUp, [this] { notifyChanged(); });
    keepView(m_operatorPopUp);
    if (m_valueType == ValueType::Constants) {
        m_constantPopUp = new QComboBox;
        m_constantPopUp->setObjectName(QStringLiteral("valuePopUp"));
        for (const Constant &c : std::as_const(m_constants))
            m_constantPopUp->addItem(c.title, c.value);
        QObject::connect(m_constantPopUp, &QComboBox::activated, m_constantPopUp, [this] { notifyChanged(); });
        keepView(m_constantPopUp);
        return;
    }
    m_valueField = new QLineEdit;
    m_valueField->setObjectName(QStringLiteral("valueField"));
    m_valueField->setMinimumWidth(140);
    if (m_valueType == ValueType::Integer)
        m_valueField->setValidator(new QIntValidator(m_valueField));
    else if (m_valueType == ValueType::Double)
        m_valueField->setValidator(new QDoubleValidator(m_valueField));
    QObject::connect(m_valueField, &QLineEdit::textEdited, m_valueField, [this] { notifyChanged(); });
    keepView(m_valueField);
    if (m_valueType == ValueType::String) {
        m_matchCaseButton = new QToolButton;
        m_matchCaseButton->setObjectName(QStringLiteral("matchCaseButton"));
        m_matchCaseButton->setText(QStringLiteral("Aa"));
        // Framed whether on or off, so that it reads as the same toggle in every row.
        m_matchCaseButton->setCheckable(true);
        m_matchCaseButton->setToolTip(hxLocalized("Match upper and lower case"));
        m_matchCaseButton->setChecked(!m_options.testFlag(Predicate::CaseInsensitive));
        QObject::connect(m_matchCaseButton, &QToolButton::toggled, m_matchCaseButton, [this](bool on) {
            m_options.setFlag(Predicate::CaseInsensitive, !on);
            notifyChanged();
        });
        keepView(m_matchCaseButton);
    }
}

double HXPredicateEditorRowTemplate::matchForPredicate(const Predicate &predicate) const
{
    if (isCompound())
        return m_compoundTypes.contains(predicate.type()) ? 1.0 : 0.0;
    if (predicate.type() != Predicate::Type::Comparison || predicate.quantifier() != Predicate::Quantifier::Direct)
        return 0.0;
    const Expression left = predicate.leftExpression();
    const Expression right = predicate.rightExpression();
    if (!left.isKeyPath() || !right.isConstant() || !m_operators.contains(predicate.operatorType()))
        return 0.0;
    bool known = false;
    for (const auto &[keyPath, title] : m_keyPaths)
        known = known || keyPath == left.keyPath();
    if (!known)
        return 0.0;
    const QVariant value = right.constantValue();
    switch (m_valueType) {
    case ValueType::String:
        return value.typeId() == QMetaType::QString ? 1.0 : 0.0;
    case ValueType::Integer:
        return isWhole(value) ? 1.0 : 0.0;
    case ValueType::Double:
        return isNumber(value) ? 1.0 : 0.0;
    case ValueType::Constants:
        if (predicate.options() != Predicate::NoOptions)
            return 0.0;
        for (const Constant &c : m_constants) {
            if (c.value == value && c.value.typeId() == value.typeId())
                return 1.0;
        }
        return 0.0;
    }
    return 0.0;
}

void HXPredicateEditorRowTemplate::setPredicate(const Predicate &predicate)
{
    templateViews();
    if (isCompound()) {
        const int index = m_compoundPopUp->findData(int(predicate.type()));
        if (index >= 0)
            m_compoundPopUp->setCurrentIndex(index);
        return;
    }
    for (int i = 0; i < m_keyPaths.size(); ++i) {
        if (m_keyPaths.at(i).first == predicate.leftExpression().keyPath())
            m_leftIndex = i;
    }
    const int op = m_operatorPopUp->findData(int(predicate.operatorType()));
    if (op >= 0)
        m_operatorPopUp->setCurrentIndex(op);
    const QVariant value = predicate.rightExpression().constantValue();
    if (m_constantPopUp) {
        for (int i = 0; i < m_constants.size(); ++i) {
            if (m_constants.at(i).value == value)
                m_constantPopUp->setCurrentIndex(i);
        }
        return;
    }
    if (m_valueType == ValueType::Double)
        m_valueField->setText(QLocale().toString(value.toDouble(), 'g', 17));
    else
        m_valueField->setText(value.toString());
    m_options = predicate.options();
    if (m_matchCaseButton) {
        const QSignalBlocker blocker(m_matchCaseButton);
        m_matchCaseButton->setChecked(!m_options.testFlag(Predicate::CaseInsensitive));
    }
}

Predicate HXPredicateEditorRowTemplate::predicateWithSubpredicates(const QList<Predicate> &subpredicates) const
{
    if (isCompound()) {
        const auto type = m_compoundPopUp
            ? Predicate::Type(m_compoundPopUp->currentData().toInt())
            : (m_compoundTypes.isEmpty() ? Predicate::Type::And : m_compoundTypes.first());
        switch (type) {
        case Predicate::Type::Or:
            return Predicate::collapsed(Predicate::orPredicate(subpredicates));
        case Predicate::Type::Not:
            return Predicate::notPredicate(Predicate::collapsed(Predicate::orPredicate(subpredicates)));
        default:
            return Predicate::collapsed(Predicate::andPredicate(subpredicates));
        }
    }
    if (m_keyPaths.isEmpty())
        return {};
    const Expression left = Expression::keyPath(m_keyPaths.at(m_leftIndex).first);
    const auto op = m_operatorPopUp ? Predicate::Operator(m_operatorPopUp->currentData().toInt())
                                    : (m_operators.isEmpty() ? Predicate::Operator::EqualTo : m_operators.first());
    QVariant value;
    Predicate::Options options = Predicate::NoOptions;
    switch (m_valueType) {
    case ValueType::Constants:
        value = m_constantPopUp ? m_constantPopUp->currentData()
                                : (m_constants.isEmpty() ? QVariant() : m_constants.first().value);
        break;
    case ValueType::String:
        value = m_valueField ? m_valueField->text() : QString(QLatin1String(""));
        if (value.toString().isNull())
            value = QString(QLatin1String(""));
        options = m_options;
        break;
    case ValueType::Integer:
        value = m_valueField ? m_valueField->text().toLongLong() : 0LL;
        break;
    case ValueType::Double:
        value = m_valueField ? QLocale().toDouble(m_valueField->text()) : 0.0;
        break;
    }
    return Predicate::comparison(left, op, Expression::constant(value), Predicate::Quantifier::Direct, options);
}

QList<Predicate> HXPredicateEditorRowTemplate::displayableSubpredicatesOfPredicate(const Predicate &predicate) const
{
    switch (predicate.type()) {
    case Predicate::Type::And:
    case Predicate::Type::Or:
        return predicate.subpredicates();
    case Predicate::Type::Not: {
        const Predicate inner = predicate.subpredicates().value(0);
        if (inner.type() == Predicate::Type::Or)
            return inner.subpredicates();
        return { inner };
    }
    default:
        return {};
    }
}

// ---- free predicate text ---------------------------------------------------------------------

HXPredicateTextRowTemplate::HXPredicateTextRowTemplate(const QString &title)
{
    m_keyPaths = { { QString(), title } };
}

std::unique_ptr<HXPredicateEditorRowTemplate> HXPredicateTextRowTemplate::clone() const
{
    auto copy = std::make_unique<HXPredicateTextRowTemplate>(m_keyPaths.value(0).second);
    copy->changed = nullptr;
    return copy;
}

QList<QWidget *> HXPredicateTextRowTemplate::templateViews()
{
    if (!m_field) {
        m_field = new QLineEdit(m_text);
        m_field->setObjectName(QStringLiteral("predicateTextField"));
        m_field->setMinimumWidth(280);
        m_field->setPlaceholderText(hxLocalized("name CONTAINS[c] \"text\""));
        QObject::connect(m_field, &QLineEdit::textEdited, m_field, [this](const QString &text) {
            m_text = text;
            QPalette palette = m_field->palette();
            palette.setColor(QPalette::Text,
                Predicate::parse(text).isValid() ? m_field->style()->standardPalette().color(QPalette::Text)
                                                 : QColor(Qt::red));
            m_field->setPalette(palette);
            notifyChanged();
        });
        keepView(m_field);
    }
    return { m_field.data() };
}

double HXPredicateTextRowTemplate::matchForPredicate(const Predicate &predicate) const
{
    switch (predicate.type()) {
    case Predicate::Type::Comparison:
    case Predicate::Type::True:
    case Predicate::Type::False:
        return 0.01;
    default:
        return 0.0;
    }
}

void HXPredicateTextRowTemplate::setPredicate(const Predicate &predicate)
{
    m_text = predicate.format();
    if (m_field)
        m_field->setText(m_text);
}

Predicate HXPredicateTextRowTemplate::predicateWithSubpredicates(const QList<Predicate> &) const
{
    return Predicate::parse(m_text);
}
