#include "HXPredicateEditor.h"

#include "model/Localization.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

struct HXPredicateEditor::Row
{
    std::unique_ptr<HXPredicateEditorRowTemplate> rowTemplate;
    int prototype = -1;
    Row *parent = nullptr;
    std::vector<std::unique_ptr<Row>> children;
    QWidget *widget = nullptr;
    QComboBox *keyPopUp = nullptr;
    QHBoxLayout *controls = nullptr;
    bool untouched = false; // offered or added, not changed by the user since

    ~Row()
    {
        children.clear();
        rowTemplate.reset();
        delete widget;
    }
    int depth() const { return parent ? parent->depth() + 1 : 0; }
    bool isCompound() const { return rowTemplate && rowTemplate->isCompound(); }
};

namespace {

QToolButton *rowButton(const QString &icon, const QString &fallback, const QString &tip, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(QIcon::fromTheme(icon));
    if (button->icon().isNull())
        button->setText(fallback);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

QString viewText(QWidget *view)
{
    if (auto *combo = qobject_cast<QComboBox *>(view))
        return combo->currentText();
    if (auto *field = qobject_cast<QLineEdit *>(view))
        return QLatin1Char('"') + field->text() + QLatin1Char('"');
    if (auto *label = qobject_cast<QLabel *>(view))
        return label->text();
    if (auto *button = qobject_cast<QToolButton *>(view))
        return button->isChecked() ? button->text() : QString();
    return {};
}

} // namespace

HXPredicateEditor::HXPredicateEditor(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    // The rows lie on the window's colour: the value fields' own background (Base) and frame
    // stand out from it in a dark palette as in a light one.
    auto *content = new QWidget;
    content->setBackgroundRole(QPalette::Window);
    content->setAutoFillBackground(true);
    m_rowsLayout = new QVBoxLayout(content);
    m_rowsLayout->setContentsMargins(6, 6, 6, 6);
    m_rowsLayout->setSpacing(4);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    m_emptyRow = new QWidget;
    auto *emptyLayout = new QHBoxLayout(m_emptyRow);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    auto *emptyLabel = new QLabel(hxLocalized("No conditions"));
    emptyLabel->setEnabled(false);
    emptyLayout->addWidget(emptyLabel);
    emptyLayout->addStretch(1);
    QToolButton *add = rowButton(QStringLiteral("list-add"), QStringLiteral("+"), hxLocalized("Add a condition"),
        QStringLiteral("addConditionButton"));
    connect(add, &QToolButton::clicked, this, &HXPredicateEditor::addComparisonRow);
    emptyLayout->addWidget(add);
    relayout();
}

HXPredicateEditor::~HXPredicateEditor()
{
    m_root.reset();
}

void HXPredicateEditor::setRowTemplates(std::vector<std::unique_ptr<HXPredicateEditorRowTemplate>> templates)
{
    m_root.reset();
    m_templates = std::move(templates);
    relayout();
}

// ---- loading ------------------------------------------------------------------------------

int HXPredicateEditor::comparisonPrototypeMatching(const Predicate &predicate) const
{
    int best = -1;
    double bestMatch = 0.0;
    for (int i = 0; i < int(m_templates.size()); ++i) {
        const double match = m_templates[i]->matchForPredicate(predicate);
        if (match > bestMatch) {
            bestMatch = match;
            best = i;
        }
    }
    return best;
}

std::unique_ptr<HXPredicateEditor::Row> HXPredicateEditor::makeRow(const Predicate &predicate, Row *parent)
{
    const int prototype = comparisonPrototypeMatching(predicate);
    if (prototype < 0)
        return nullptr;
    auto row = std::make_unique<Row>();
    row->parent = parent;
    row->prototype = prototype;
    row->rowTemplate = m_templates[prototype]->clone();
    row->rowTemplate->templateViews();
    row->rowTemplate->setPredicate(predicate);
    if (row->isCompound()) {
        for (const Predicate &sub : row->rowTemplate->displayableSubpredicatesOfPredicate(predicate)) {
            if (auto child = makeRow(sub, row.get()))
                row->children.push_back(std::move(child));
        }
    }
    buildRowWidget(row.get());
    return row;
}

void HXPredicateEditor::setObjectValue(const Predicate &predicate)
{
    load(predicate);
}

void HXPredicateEditor::setSuggestedObjectValue(const Predicate &predicate)
{
    load(predicate);
    std::function<void(Row *)> mark = [&](Row *row) {
        row->untouched = true;
        for (const auto &child : row->children)
            mark(child.get());
    };
    if (m_root)
        mark(m_root.get());
}

void HXPredicateEditor::load(const Predicate &predicate)
{
    m_root.reset();
    if (predicate.isValid()) {
        const bool compound = predicate.type() == Predicate::Type::And || predicate.type() == Predicate::Type::Or
            || predicate.type() == Predicate::Type::Not;
        if (compound) {
            m_root = makeRow(predicate, nullptr);
        } else {
            m_root = makeCompoundRow(nullptr);
            if (m_root) {
                if (auto child = makeRow(predicate, m_root.get()))
                    m_root->children.push_back(std::move(child));
                else
                    m_root.reset();
            }
        }
        if (m_root && m_root->isCompound() && m_root->children.empty())
            m_root.reset();
    }
    relayout();
}

// ---- building the predicate ----------------------------------------------------------------

namespace {
bool isEmptyText(const Predicate &comparison)
{
    if (comparison.type() != Predicate::Type::Comparison)
        return false;
    const Expression right = comparison.rightExpression();
    return right.isConstant() && right.constantValue().typeId() == QMetaType::QString
        && right.constantValue().toString().isEmpty();
}
} // namespace

Predicate HXPredicateEditor::predicateOfRow(const Row *row, bool filledOnly) const
{
    QList<Predicate> subpredicates;
    for (const auto &child : row->children) {
        const Predicate sub = predicateOfRow(child.get(), filledOnly);
        if (sub.isValid())
            subpredicates << sub;
    }
    if (filledOnly && row->isCompound() && subpredicates.isEmpty() && !row->children.empty())
        return Predicate();
    const Predicate predicate = row->rowTemplate->predicateWithSubpredicates(subpredicates);
    if (filledOnly && row->untouched && !row->isCompound() && isEmptyText(predicate))
        return Predicate();
    return predicate;
}

Predicate HXPredicateEditor::objectValue() const
{
    if (!m_root)
        return Predicate();
    return predicateOfRow(m_root.get(), false);
}

Predicate HXPredicateEditor::filledObjectValue() const
{
    if (!m_root)
        return Predicate();
    return predicateOfRow(m_root.get(), true);
}

int HXPredicateEditor::numberOfRows() const
{
    std::function<int(const Row *)> count = [&](const Row *row) {
        int n = 1;
        for (const auto &child : row->children)
            n += count(child.get());
        return n;
    };
    return m_root ? count(m_root.get()) : 0;
}

QString HXPredicateEditor::rowsDescription() const
{
    QStringList lines;
    std::function<void(const Row *)> describe = [&](const Row *row) {
        QStringList parts;
        if (row->keyPopUp)
            parts << row->keyPopUp->currentText();
        for (QWidget *view : row->rowTemplate->templateViews()) {
            const QString text = viewText(view);
            if (!text.isEmpty())
                parts << text;
        }
        lines << QString(row->depth() * 2, QLatin1Char(' ')) + parts.join(QLatin1Char(' '));
        for (const auto &child : row->children)
            describe(child.get());
    };
    if (m_root)
        describe(m_root.get());
    return lines.join(QLatin1Char('\n'));
}

// ---- rows -----------------------------------------------------------------------------------

std::unique_ptr<HXPredicateEditor::Row> HXPredicateEditor::makeComparisonRow(Row *parent, int prototype, int leftIndex)
{
    if (prototype < 0) {
        for (int i = 0; i < int(m_templates.size()) && prototype < 0; ++i) {
            if (!m_templates[i]->isCompound() && !m_templates[i]->leftExpressions().isEmpty())
                prototype = i;
        }
    }
    if (prototype < 0)
        return nullptr;
    auto row = std::make_unique<Row>();
    row->parent = parent;
    row->prototype = prototype;
    row->rowTemplate = m_templates[prototype]->clone();
    row->rowTemplate->setCurrentLeftIndex(leftIndex);
    row->rowTemplate->templateViews();
    buildRowWidget(row.get());
    return row;
}

std::unique_ptr<HXPredicateEditor::Row> HXPredicateEditor::makeCompoundRow(Row *parent)
{
    for (int i = 0; i < int(m_templates.size()); ++i) {
        if (!m_templates[i]->isCompound())
            continue;
        auto row = std::make_unique<Row>();
        row->parent = parent;
        row->prototype = i;
        row->rowTemplate = m_templates[i]->clone();
        row->rowTemplate->templateViews();
        buildRowWidget(row.get());
        return row;
    }
    return nullptr;
}

void HXPredicateEditor::buildRowWidget(Row *row)
{
    row->widget = new QWidget;
    row->widget->setObjectName(row->isCompound() ? QStringLiteral("compoundRow") : QStringLiteral("comparisonRow"));
    auto *layout = new QHBoxLayout(row->widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    row->controls = new QHBoxLayout;
    row->controls->setSpacing(6);
    layout->addLayout(row->controls);
    layout->addStretch(1);

    QToolButton *remove = rowButton(QStringLiteral("list-remove"), QStringLiteral("−"),
        hxLocalized("Remove this condition"), QStringLiteral("removeRowButton"));
    QToolButton *add = rowButton(QStringLiteral("list-add"), QStringLiteral("+"),
        row->isCompound() ? hxLocalized("Add a condition to this group") : hxLocalized("Add a condition"),
        QStringLiteral("addRowButton"));
    QToolButton *group = rowButton(QStringLiteral("format-indent-more"), QStringLiteral("…"),
        hxLocalized("Add a group of conditions"), QStringLiteral("addGroupButton"));
    layout->addWidget(remove);
    layout->addWidget(add);
    layout->addWidget(group);
    connect(remove, &QToolButton::clicked, this, [this, row] { removeRow(row); });
    connect(add, &QToolButton::clicked, this, [this, row] { addAfter(row, false); });
    connect(group, &QToolButton::clicked, this, [this, row] { addAfter(row, true); });

    if (!row->isCompound()) {
        row->keyPopUp = new QComboBox;
        row->keyPopUp->setObjectName(QStringLiteral("keyPathPopUp"));
        for (int i = 0; i < int(m_templates.size()); ++i) {
            if (m_templates[i]->isCompound())
                continue;
            const QStringList titles = m_templates[i]->leftTitles();
            for (int j = 0; j < titles.size(); ++j)
                row->keyPopUp->addItem(titles.at(j), QVariantList { i, j });
        }
        connect(row->keyPopUp, &QComboBox::activated, this, [this, row](int item) { keyChosen(row, item); });
    }
    fillRowControls(row);
}

void HXPredicateEditor::fillRowControls(Row *row)
{
    while (QLayoutItem *item = row->controls->takeAt(0))
        delete item;
    if (row->keyPopUp) {
        row->controls->addWidget(row->keyPopUp);
        const int item = row->keyPopUp->findData(
            QVariantList { row->prototype, row->rowTemplate->currentLeftIndex() });
        row->keyPopUp->setCurrentIndex(item);
    }
    row->rowTemplate->changed = [this, row] {
        row->untouched = false;
        changed();
    };
    for (QWidget *view : row->rowTemplate->templateViews()) {
        row->controls->addWidget(view);
        view->show();
    }
}

void HXPredicateEditor::keyChosen(Row *row, int item)
{
    const QVariantList data = row->keyPopUp->itemData(item).toList();
    const int prototype = data.value(0).toInt();
    const int leftIndex = data.value(1).toInt();
    if (prototype != row->prototype) {
        row->prototype = prototype;
        row->rowTemplate = m_templates[prototype]->clone();
        row->rowTemplate->templateViews();
    }
    row->rowTemplate->setCurrentLeftIndex(leftIndex);
    row->untouched = false;
    fillRowControls(row);
    changed();
}

void HXPredicateEditor::addComparisonRow()
{
    if (!m_root) {
        m_root = makeCompoundRow(nullptr);
        if (!m_root)
            return;
    }
    if (auto child = makeComparisonRow(m_root.get())) {
        child->untouched = true;
        m_root->children.push_back(std::move(child));
    }
    relayout();
    changed();
}

void HXPredicateEditor::addAfter(Row *row, bool compound)
{
    // A group row takes the new row as its last child; a comparison row gets it as its next
    // sibling.
    Row *parent = row->isCompound() ? row : row->parent;
    if (!parent)
        return;
    std::unique_ptr<Row> fresh;
    if (compound) {
        fresh = makeCompoundRow(parent);
        if (fresh) {
            if (auto child = makeComparisonRow(fresh.get())) {
                child->untouched = true;
                fresh->children.push_back(std::move(child));
            }
        }
    } else {
        fresh = makeComparisonRow(parent);
    }
    if (!fresh)
        return;
    fresh->untouched = true;
    auto &siblings = parent->children;
    auto at = siblings.end();
    if (parent != row) {
        at = std::find_if(siblings.begin(), siblings.end(), [row](const auto &r) { return r.get() == row; });
        if (at != siblings.end())
            ++at;
    }
    siblings.insert(at, std::move(fresh));
    relayout();
    changed();
}

void HXPredicateEditor::removeRow(Row *row)
{
    // A group left without rows goes with its last row.
    while (row->parent && row->parent->children.size() == 1)
        row = row->parent;
    if (!row->parent) {
        m_root.reset();
    } else {
        auto &siblings = row->parent->children;
        siblings.erase(
            std::find_if(siblings.begin(), siblings.end(), [row](const auto &r) { return r.get() == row; }));
    }
    relayout();
    changed();
}

void HXPredicateEditor::relayout()
{
    while (m_rowsLayout->count() > 1) {
        QLayoutItem *item = m_rowsLayout->takeAt(0);
        if (item->widget())
            item->widget()->hide();
        delete item;
    }
    int position = 0;
    std::function<void(Row *)> place = [&](Row *row) {
        row->widget->setContentsMargins(row->depth() * 24, 0, 0, 0);
        m_rowsLayout->insertWidget(position++, row->widget);
        row->widget->show();
        for (const auto &child : row->children)
            place(child.get());
    };
    if (m_root) {
        place(m_root.get());
    } else {
        m_rowsLayout->insertWidget(0, m_emptyRow);
        m_emptyRow->show();
    }
    // The top row cannot be removed on its own.
    if (m_root) {
        if (auto *remove = m_root->widget->findChild<QToolButton *>(QStringLiteral("removeRowButton")))
            remove->setVisible(false);
    }
}

void HXPredicateEditor::changed()
{
    Q_EMIT objectValueChanged();
}
