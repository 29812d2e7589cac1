#include "HXNewSmartFolderViewController.h"

#include "model/Localization.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "ui/widgets/predicateeditor/HXHostPredicateTemplates.h"
#include "ui/widgets/predicateeditor/HXPredicateEditor.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

HXNewSmartFolderViewController::HXNewSmartFolderViewController(QWidget *parent)
    : HXSheetViewController(parent)
{
    setObjectName(QStringLiteral("SmartFolder"));
    setWindowTitle(hxLocalized("Smart Folder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    auto *title = new QLabel(hxLocalized("A smart folder shows the hosts of all scans that match these conditions:"));
    title->setWordWrap(true);
    layout->addWidget(title);
    m_editor = new HXPredicateEditor;
    m_editor->setObjectName(QStringLiteral("smartFolderPredicateEditor"));
    m_editor->setRowTemplates(HXHostPredicateTemplates::rowTemplates());
    m_editor->setMinimumSize(620, 200);
    layout->addWidget(m_editor, 1);
    auto *form = new QFormLayout;
    m_nameTextField = new QLineEdit;
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_nameTextField->setPlaceholderText(hxLocalized("Untitled"));
    form->addRow(hxLocalized("Name:"), m_nameTextField);
    layout->addLayout(form);
    layout->addWidget(makeMessageLabel());
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_confirmButton = buttons->addButton(hxLocalized("Add"), QDialogButtonBox::AcceptRole);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    setDefaultButton(m_confirmButton);
    m_confirmButton->setToolTip(hxLocalized("Return or Ctrl+Return"));
    connect(cancel, &QPushButton::clicked, this, &HXNewSmartFolderViewController::dismiss);
    connect(m_confirmButton, &QPushButton::clicked, this, &HXNewSmartFolderViewController::createOrUpdateSmartFolder);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(shortcut, &QShortcut::activated, this, &HXNewSmartFolderViewController::createOrUpdateSmartFolder);
    layout->addWidget(buttons);
    connect(m_editor, &HXPredicateEditor::objectValueChanged, this, [this] {
        m_conditionsEdited = true;
        updateConfirmButton();
    });
}

bool HXNewSmartFolderViewController::hasEmptyCondition(const Predicate &predicate)
{
    if (predicate.type() == Predicate::Type::Comparison) {
        const Expression right = predicate.rightExpression();
        return right.isConstant() && right.constantValue().typeId() == QMetaType::QString
            && right.constantValue().toString().isEmpty();
    }
    const QList<Predicate> parts = predicate.subpredicates();
    return std::any_of(parts.cbegin(), parts.cend(), [](const Predicate &p) { return hasEmptyCondition(p); });
}

void HXNewSmartFolderViewController::updateConfirmButton()
{
    // A condition the user changed and left on an empty text is not finished: fill it in or
    // remove its row. The rows the sheet offers, and rows added and never filled in, are no
    // condition of the user's: left out, and not flagged; with nothing but them there is
    // nothing to add yet, which only the button says.
    const Predicate filled = m_editor->filledObjectValue();
    const bool unfinished = hasEmptyCondition(filled);
    const bool nothingFilledIn = !filled.isValid() && m_editor->objectValue().isValid();
    const QString problem
        = unfinished || nothingFilledIn ? hxLocalized("Fill in each condition or remove its row.") : QString();
    showInputProblem(unfinished && m_conditionsEdited ? problem : QString());
    m_confirmButton->setEnabled(problem.isEmpty());
    m_confirmButton->setToolTip(problem.isEmpty() ? hxLocalized("Return or Ctrl+Return") : problem);
}

Predicate HXNewSmartFolderViewController::startingPredicate()
{
    return Predicate::parse(QStringLiteral("(name CONTAINS[c] '' AND vendor = '')"));
}

void HXNewSmartFolderViewController::viewWillAppear()
{
    HXSheetViewController::viewWillAppear();
    if (m_smartFolder) {
        // A folder without a (readable) predicate opens with the starting predicate.
        const QVariant text = m_smartFolder->folderPredicateString();
        Predicate predicate;
        if (text.typeId() == QMetaType::QString)
            predicate = Predicate::parseUntrusted(text.toString(), QStringLiteral("Zr3h9Q"));
        if (predicate.isValid())
            m_editor->setObjectValue(predicate);
        else
            m_editor->setSuggestedObjectValue(startingPredicate());
        m_nameTextField->setText(m_smartFolder->name().value_or(QString()));
        m_confirmButton->setText(hxLocalized("Update"));
    } else {
        m_editor->setSuggestedObjectValue(startingPredicate());
        m_nameTextField->clear();
        m_confirmButton->setText(hxLocalized("Add"));
    }
    m_conditionsEdited = false;
    updateConfirmButton();
}

void HXNewSmartFolderViewController::viewDidAppear()
{
    HXSheetViewController::viewDidAppear();
    m_nameTextField->setFocus();
}

QVariant HXNewSmartFolderViewController::predicateText() const
{
    const Predicate predicate = m_editor->filledObjectValue();
    return predicate.isValid() ? QVariant(predicate.format()) : QVariant();
}

void HXNewSmartFolderViewController::createOrUpdateSmartFolder()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context || !m_confirmButton->isEnabled())
        return;
    if (m_smartFolder && !m_smartFolder->isDeleted()) {
        Scan *folder = m_smartFolder.data();
        folder->setFolderPredicateString(predicateText());
        folder->setName(m_nameTextField->text());
        saveAndSelect(folder, QStringLiteral("ERROR: #639=§Lir3p"));
        m_smartFolder = nullptr;
    } else {
        auto *folder = context->insert<Scan>();
        folder->setType(ScanType::SmartFolder);
        folder->setFolderPredicateString(predicateText());
        folder->setName(m_nameTextField->text());
        saveAndSelect(folder, QStringLiteral("ERROR: #639=§Lir3p"));
    }
    dismiss();
}
