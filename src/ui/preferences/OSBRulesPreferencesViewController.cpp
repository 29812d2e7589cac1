#include "OSBRulesPreferencesViewController.h"

#include "HXPreferencesRuleEditorViewController.h"
#include "PreferenceBindings.h"
#include "engine/HXRulesController.h"
#include "model/Localization.h"
#include "model/entities/Action.h"
#include "model/entities/Rule.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "ui/widgets/Alert.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QDataStream>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The public mail provider whose failed test mails offer its help page on mail-client access.
const QString kHelpMailServer = QStringLiteral("smtp.gmail.com");
const QString kHelpMailPage = QStringLiteral("https://support.google.com/mail/answer/7126229");
} // namespace

namespace {
const QString kDropType = QStringLiteral("application/x-halvexo-rule-rows");
} // namespace

class RuleListModel : public QAbstractTableModel
{
public:
    explicit RuleListModel(OSBRulesPreferencesViewController *pane)
        : QAbstractTableModel(pane)
        , m_pane(pane)
    {
    }
    QList<Rule *> rules;
    void reset(const QList<Rule *> &list)
    {
        beginResetModel();
        rules = list;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rules.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section != 0)
            return {};
        return OSBRulesPreferencesViewController::tr("Rule");
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        Rule *rule = rules.value(index.row());
        if (!rule || index.column() != 0 || role != Qt::DisplayRole)
            return {};
        return rule->descriptionString();
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
        return index.isValid() ? f | Qt::ItemIsDragEnabled : f;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QStringList mimeTypes() const override { return { kDropType }; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        QList<int> rows;
        for (const QModelIndex &i : indexes)
            if (!rows.contains(i.row()))
                rows << i.row();
        std::sort(rows.begin(), rows.end());
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out << rows;
        auto *mime = new QMimeData;
        mime->setData(kDropType, data);
        return mime;
    }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &) const override
    {
        return data->hasFormat(kDropType) && (action == Qt::MoveAction || action == Qt::CopyAction);
    }
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent) override
    {
        if (!canDropMimeData(data, action, row, 0, parent))
            return false;
        QList<int> rows;
        QDataStream stream(data->data(kDropType));
        stream >> rows;
        // A drop on a row lands above it; below the last row, at the end.
        const int target = row >= 0 ? row : parent.isValid() ? parent.row() : int(rules.size());
        m_pane->dropRules(rows, target, action == Qt::CopyAction);
        // The pane has already placed the rules: the view removes nothing after a move.
        return false;
    }

private:
    OSBRulesPreferencesViewController *m_pane;
};

OSBRulesPreferencesViewController::OSBRulesPreferencesViewController(QWidget *parent)
    : HXViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_model = new RuleListModel(this);
    m_tableView = new QTableView(this);
    // Tab leaves the table (the arrow keys move in it).
    m_tableView->setTabKeyNavigation(false);
    m_tableView->setObjectName(QStringLiteral("rulesTableView"));
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setDragDropMode(QAbstractItemView::DragDrop);
    m_tableView->setDragEnabled(true);
    m_tableView->setAcceptDrops(true);
    m_tableView->setDropIndicatorShown(true);
    m_tableView->setDragDropOverwriteMode(false);
    m_tableView->setDefaultDropAction(Qt::MoveAction);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tableView, 1);

    auto *buttons = new QHBoxLayout;
    m_addButton = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), tr("&Add…"), this);
    m_addButton->setObjectName(QStringLiteral("addRuleButton"));
    m_editButton = new QPushButton(QIcon::fromTheme(QStringLiteral("document-edit")), tr("&Edit…"), this);
    m_editButton->setObjectName(QStringLiteral("editRuleButton"));
    m_removeButton = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), tr("&Remove"), this);
    m_removeButton->setObjectName(QStringLiteral("removeRuleButton"));
    m_duplicateButton = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("&Duplicate"), this);
    m_duplicateButton->setObjectName(QStringLiteral("duplicateRuleButton"));
    m_standardButton = new QPushButton(tr("&Standard Rules"), this);
    m_standardButton->setObjectName(QStringLiteral("standardRulesButton"));
    auto *menu = new QMenu(m_standardButton);
    menu->addAction(
            tr("Delete All Rules and Create the Standard Rules"), this, [this] { deleteAllRulesAndCreateStandard(); })
        ->setObjectName(QStringLiteral("deleteAllRulesAndCreateStandard"));
    menu->addAction(tr("Add the Standard Rules"), this, [this] { addStandardRules(); })
        ->setObjectName(QStringLiteral("addStandardRules"));
    m_standardButton->setMenu(menu);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_editButton);
    buttons->addWidget(m_removeButton);
    buttons->addWidget(m_duplicateButton);
    buttons->addStretch(1);
    buttons->addWidget(m_standardButton);
    layout->addLayout(buttons);
    layout->addWidget(makeMailAccountBox());
    connect(m_addButton, &QPushButton::clicked, this, [this] { addRule(); });
    connect(m_editButton, &QPushButton::clicked, this, [this] { editSelectedRule(); });
    connect(m_tableView, &QTableView::doubleClicked, this, [this] { editSelectedRule(); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeRule(); });
    connect(m_duplicateButton, &QPushButton::clicked, this, [this] { duplicateSelectedRule(); });
}

void OSBRulesPreferencesViewController::viewWillAppear()
{
    reload();
    loadMailFields();
    loadMailPassword();
}

void OSBRulesPreferencesViewController::addRule()
{
    if (!m_ruleEditor)
        renumber(rules());
    openRuleEditor(nullptr);
}

void OSBRulesPreferencesViewController::editSelectedRule()
{
    const QList<Rule *> selected = selectedRules();
    if (!selected.isEmpty())
        openRuleEditor(selected.first());
}

void OSBRulesPreferencesViewController::openRuleEditor(Rule *rule)
{
    if (m_ruleEditor || !managedObjectContext())
        return;
    auto *editor = new HXPreferencesRuleEditorViewController;
    editor->setManagedObjectContext(managedObjectContext());
    editor->setCreateNewRule(rule == nullptr);
    editor->setSelectedRule(rule);
    m_ruleEditor = editor;
    connect(editor, &HXPreferencesRuleEditorViewController::closed, this, [this, editor] {
        const QPointer<Rule> edited = editor->selectedRule();
        renumber(rules());
        if (edited)
            m_tableView->selectRow(int(m_model->rules.indexOf(edited.data())));
        m_ruleEditor = nullptr;
        editor->deleteLater();
    });
    editor->presentAsSheet(this);
}

QList<Rule *> OSBRulesPreferencesViewController::rules() const
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return {};
    StoreError error;
    QList<Rule *> list = context->fetch<Rule>(FetchRequest(Rule::entityName()), &error);
    if (error)
        hxLog(QStringLiteral("ERROR: #jx83jjf - ") + error.message);
    std::stable_sort(list.begin(), list.end(),
        [](Rule *a, Rule *b) { return a->viewPosition().toLongLong() < b->viewPosition().toLongLong(); });
    return list;
}

void OSBRulesPreferencesViewController::reload()
{
    m_model->reset(rules());
}

QList<Rule *> OSBRulesPreferencesViewController::selectedRules() const
{
    QList<Rule *> list;
    QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex &index : rows)
        if (Rule *rule = m_model->rules.value(index.row()))
            list << rule;
    return list;
}

void OSBRulesPreferencesViewController::renumber(const QList<Rule *> &ordered)
{
    for (int i = 0; i < ordered.size(); ++i)
        if (ordered.at(i)->viewPosition().toLongLong() != i)
            ordered.at(i)->setViewPosition(i);
    reload();
}

void OSBRulesPreferencesViewController::removeRule()
{
    const QList<Rule *> selected = selectedRules();
    m_tableView->clearSelection();
    for (Rule *rule : selected)
        managedObjectContext()->deleteObject(rule);
    renumber(rules());
}

Rule *OSBRulesPreferencesViewController::copyRule(Rule *source)
{
    auto *copy = managedObjectContext()->insert<Rule>();
    copy->setPredicateString(source->predicateString());
    copy->setOnlyMonitoringHosts(source->onlyMonitoringHosts());
    copy->setIsActive(source->isActive());
    copy->setDescriptionString(source->primitiveValue(QStringLiteral("descriptionString")));
    copy->setEventTrigger(source->eventTrigger());
    copy->setViewPosition(-1);
    for (Action *action : source->actions()) {
        auto *a = managedObjectContext()->insert<Action>();
        for (const char *key : { "type", "isActive", "valueString", "valueString2", "valueString3", "valueBoolean",
                 "valueDouble", "valueInteger" })
            a->setStoredValue(QString::fromLatin1(key), action->primitiveValue(QString::fromLatin1(key)));
        a->setRule(copy);
    }
    return copy;
}

void OSBRulesPreferencesViewController::duplicateSelectedRule()
{
    const QList<Rule *> selected = selectedRules();
    if (selected.isEmpty())
        return;
    QList<Rule *> ordered = rules();
    Rule *copy = copyRule(selected.first());
    ordered.removeAll(copy);
    ordered << copy;
    renumber(ordered);
    m_tableView->selectRow(int(ordered.size()) - 1);
}

void OSBRulesPreferencesViewController::deleteAllRulesAndCreateStandard()
{
    for (Rule *rule : rules())
        managedObjectContext()->deleteObject(rule);
    HXRulesController::sharedInstance()->resetDefaultRules();
    reload();
}

void OSBRulesPreferencesViewController::addStandardRules()
{
    HXRulesController::sharedInstance()->resetDefaultRules();
    reload();
}

void OSBRulesPreferencesViewController::dropRules(const QList<int> &rows, int row, bool copy)
{
    const QList<Rule *> all = m_model->rules;
    QList<Rule *> dragged;
    for (int r : rows)
        if (Rule *rule = all.value(r))
            dragged << rule;
    if (dragged.isEmpty())
        return;
    QList<Rule *> above = all.mid(0, row), below = all.mid(row);
    if (copy) {
        QList<Rule *> copies;
        for (Rule *rule : dragged)
            copies << copyRule(rule);
        dragged = copies;
    } else {
        for (Rule *rule : dragged) {
            above.removeAll(rule);
            below.removeAll(rule);
        }
    }
    renumber(above + dragged + below);
}

QWidget *OSBRulesPreferencesViewController::makeMailAccountBox()
{
    auto *box = new QGroupBox(tr("SMTP Account for E-Mail Actions"), this);
    box->setObjectName(QStringLiteral("mailAccountBox"));
    auto *form = new QFormLayout(box);
    m_mailServerTextField = new QLineEdit(box);
    m_mailServerTextField->setObjectName(QStringLiteral("mailServerTextField"));
    m_mailServerTextField->setPlaceholderText(QStringLiteral("smtp.example.com"));
    m_mailPortField = new QSpinBox(box);
    m_mailPortField->setObjectName(QStringLiteral("mailPortField"));
    m_mailPortField->setRange(0, 65535);
    m_mailUseSslCheckBox = new QCheckBox(tr("&TLS from the start (off: STARTTLS)"), box);
    m_mailUseSslCheckBox->setObjectName(QStringLiteral("mailUseSslCheckBox"));
    auto *serverRow = new QHBoxLayout;
    serverRow->addWidget(m_mailServerTextField, 1);
    serverRow->addWidget(labelFor(tr("&Port:"), m_mailPortField));
    serverRow->addWidget(m_mailPortField);
    serverRow->addWidget(m_mailUseSslCheckBox);
    form->addRow(labelFor(tr("Ser&ver:"), m_mailServerTextField), serverRow);
    m_mailUserTextField = new QLineEdit(box);
    m_mailUserTextField->setObjectName(QStringLiteral("mailUserTextField"));
    m_mailUserTextField->setToolTip(tr("Also the sender's address"));
    m_mailPasswordSecureTextField = new QLineEdit(box);
    m_mailPasswordSecureTextField->setObjectName(QStringLiteral("mailPasswordSecureTextField"));
    m_mailPasswordSecureTextField->setEchoMode(QLineEdit::Password);
    auto *userRow = new QHBoxLayout;
    userRow->addWidget(m_mailUserTextField, 1);
    userRow->addWidget(labelFor(tr("Pass&word:"), m_mailPasswordSecureTextField));
    userRow->addWidget(m_mailPasswordSecureTextField, 1);
    form->addRow(labelFor(tr("&User name:"), m_mailUserTextField), userRow);
    m_testMailTextField = new QLineEdit(box);
    m_testMailTextField->setObjectName(QStringLiteral("testMailTextField"));
    m_testMailTextField->setPlaceholderText(tr("Address for a test mail"));
    m_testMailButton = new QPushButton(tr("Se&nd Test Mail"), box);
    m_testMailButton->setObjectName(QStringLiteral("testMailButton"));
    m_testMailProgressIndicator = new QProgressBar(box);
    m_testMailProgressIndicator->setObjectName(QStringLiteral("testMailProgressIndicator"));
    m_testMailProgressIndicator->setRange(0, 0);
    m_testMailProgressIndicator->setTextVisible(false);
    m_testMailProgressIndicator->setFixedWidth(60);
    m_testMailProgressIndicator->hide();
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_testMailTextField, 1);
    testRow->addWidget(m_testMailProgressIndicator);
    testRow->addWidget(m_testMailButton);
    form->addRow(labelFor(tr("Test &mail:"), m_testMailTextField), testRow);

    UserDefaults *defaults = this->defaults();
    bindCheckBox(m_mailUseSslCheckBox, defaults, QStringLiteral("MailUseSSL"));
    connect(m_mailServerTextField, &QLineEdit::textEdited, defaults,
        [defaults](const QString &text) { defaults->setString(text, QStringLiteral("MailServer")); });
    connect(m_mailPortField, &QSpinBox::valueChanged, this, [this](int port) {
        if (port != this->defaults()->integerForKey(QStringLiteral("MailPort")))
            this->defaults()->setInteger(port, QStringLiteral("MailPort"));
    });
    connect(m_mailUserTextField, &QLineEdit::textEdited, defaults,
        [defaults](const QString &text) { defaults->setString(text, QStringLiteral("MailUser")); });
    connect(m_mailUserTextField, &QLineEdit::editingFinished, this, [this] { changeMailUser(); });
    connect(m_mailPasswordSecureTextField, &QLineEdit::editingFinished, this,
        [this] { setMailPassword(m_mailPasswordSecureTextField->text()); });
    connect(m_testMailButton, &QPushButton::clicked, this, [this] { sendTestMail(); });
    // The fields follow the keys when they change elsewhere (a revert).
    connect(defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String("MailServer") || key == QLatin1String("MailPort") || key == QLatin1String("MailUser"))
            loadMailFields();
    });
    return box;
}

void OSBRulesPreferencesViewController::loadMailFields()
{
    UserDefaults *defaults = this->defaults();
    const QString server = defaults->stringForKey(QStringLiteral("MailServer"));
    if (m_mailServerTextField->text() != server)
        m_mailServerTextField->setText(server);
    m_mailPortField->setValue(int(defaults->integerForKey(QStringLiteral("MailPort"))));
    const QString user = defaults->stringForKey(QStringLiteral("MailUser"));
    if (m_mailUserTextField->text() != user) {
        m_mailUserTextField->setText(user);
        loadMailPassword();
    }
}

void OSBRulesPreferencesViewController::loadMailPassword()
{
    const QString user = defaults()->stringForKey(QStringLiteral("MailUser"));
    m_mailPasswordSecureTextField->clear();
    if (user.isEmpty())
        return;
    Keychain::passwordAsync(
        HXRulesController::mailPasswordKeychainItem(user), this, [this, user](const Keychain::Result &result) {
            // What was typed meanwhile, or a field that belongs to another user by now, stays.
            if (m_mailPasswordSecureTextField->isModified()
                || defaults()->stringForKey(QStringLiteral("MailUser")) != user)
                return;
            m_mailPasswordSecureTextField->setText(result.ok() ? result.password : QString());
        });
}

QString OSBRulesPreferencesViewController::mailPassword() const
{
    // The rules engine reads the same item when it sends mail.
    return HXRulesController::mailPassword();
}

void OSBRulesPreferencesViewController::storeMailPassword(
    const QString &user, const QString &password, const QString &tag)
{
    if (user.isEmpty())
        return;
    const QString item = HXRulesController::mailPasswordKeychainItem(user);
    const bool removing = password.isEmpty();
    const auto done = [item, tag, removing](const Keychain::Result &result) {
        if (result.ok() || result.status == Keychain::Status::NotFound)
            return;
        hxLog(tag.arg(result.errorMessage));
        if (!removing)
            Keychain::reportNotSaved(item, result);
    };
    if (removing)
        Keychain::deletePasswordAsync(item, nullptr, done);
    else
        Keychain::setPasswordAsync(item, password, nullptr, done);
}

void OSBRulesPreferencesViewController::setMailPassword(const QString &password)
{
    storeMailPassword(
        defaults()->stringForKey(QStringLiteral("MailUser")), password, QStringLiteral("ERROR: # 23eddp (%1)"));
}

void OSBRulesPreferencesViewController::changeMailUser()
{
    storeMailPassword(defaults()->stringForKey(QStringLiteral("MailUser")), m_mailPasswordSecureTextField->text(),
        QStringLiteral("ERROR: #0322 Couldn't update existing Halvexo Mail Password. Result code: %1"));
}

bool OSBRulesPreferencesViewController::stringIsValidEmail(const QString &address)
{
    static const QRegularExpression pattern(QStringLiteral("^.+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*$"));
    return pattern.match(address).hasMatch();
}

void OSBRulesPreferencesViewController::sendTestMail()
{
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.buttons = { hxLocalized("OK") };
    alert.parent = this;
    const QString address = m_testMailTextField->text();
    if (address.isEmpty() || !stringIsValidEmail(address)) {
        QApplication::beep();
        alert.message = hxLocalized("Error sending test mail");
        alert.informativeText = address.isEmpty()
            ? hxLocalized("Please provide the email address you want to send the test mail to.")
            : hxLocalized("Please provide a valid email address.");
        Alert::run(alert);
        return;
    }
    m_testMailProgressIndicator->show();
    m_testMailButton->setEnabled(false);

    UserDefaults *defaults = this->defaults();
    const QString host = defaults->stringForKey(QStringLiteral("MailServer"));
    const qint64 port = defaults->integerForKey(QStringLiteral("MailPort"));
    const QString user = defaults->stringForKey(QStringLiteral("MailUser"));
    SmtpClient::Message message;
    message.fromName = QStringLiteral("Halvexo");
    message.to = address;
    message.subject = hxLocalized("Halvexo Test Mail");
    message.htmlBody = hxLocalized("If you received this mail, the SMTP settings in the Rules preferences of Halvexo "
                                   "are correct.<br/><br/>You have used the following settings:<br/><b>Hostname:</b>"
                                   "%1<br/><b>Port:</b>%2<br/><b>Username:</b>%3<br/>")
                           .arg(host.toHtmlEscaped(), QString::number(quint32(port)), user.toHtmlEscaped());
    HXRulesController::sendMail(message, 10, this, [this, alert, host](const QString &error) mutable {
        if (error.isEmpty()) {
            alert.style = AlertRequest::Informational;
            alert.message = hxLocalized("Test mail has been sent successfully.");
            alert.informativeText = hxLocalized(
                "A test mail has been sent successfully. Please also check the inbox of the test mail address.");
        } else {
            QApplication::beep();
            alert.message = hxLocalized("Error sending Test Mail");
            alert.informativeText = hxLocalized("There was an error sending the test mail. %1").arg(error);
            if (host == kHelpMailServer)
                alert.buttons << hxLocalized("Help");
        }
        m_testMailProgressIndicator->hide();
        m_testMailButton->setEnabled(true);
        if (Alert::run(alert) == 1)
            QDesktopServices::openUrl(QUrl(kHelpMailPage));
    });
}
