#include "HXNewFolderViewController.h"

#include "model/Localization.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

HXNewFolderViewController::HXNewFolderViewController(QWidget *parent)
    : HXSheetViewController(parent)
{
    setObjectName(QStringLiteral("Folder"));
    setWindowTitle(hxLocalized("New Folder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);
    auto *title = new QLabel(hxLocalized("Create a folder and drag hosts from any scan into it."));
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *form = new QFormLayout;
    m_nameTextField = new QLineEdit;
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_nameTextField->setPlaceholderText(hxLocalized("Untitled"));
    m_nameTextField->setMinimumWidth(280);
    form->addRow(hxLocalized("Name:"), m_nameTextField);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_addButton = buttons->addButton(hxLocalized("Add"), QDialogButtonBox::AcceptRole);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    setDefaultButton(m_addButton);
    m_addButton->setToolTip(hxLocalized("Add the folder (Return or Ctrl+Return)"));
    connect(cancel, &QPushButton::clicked, this, &HXNewFolderViewController::dismiss);
    connect(m_addButton, &QPushButton::clicked, this, &HXNewFolderViewController::createNewFolder);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(shortcut, &QShortcut::activated, this, &HXNewFolderViewController::createNewFolder);
    layout->addWidget(buttons);
}

void HXNewFolderViewController::viewDidAppear()
{
    HXSheetViewController::viewDidAppear();
    m_nameTextField->setFocus();
}

void HXNewFolderViewController::createNewFolder()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    auto *folder = context->insert<Scan>();
    folder->setType(ScanType::Folder);
    folder->setName(m_nameTextField->text());
    if (!saveAndSelect(folder, QStringLiteral("ERROR: #gTTwu37hd§G")))
        hxLog(QStringLiteral("WARNING: #65rtbew"));
    dismiss();
}
