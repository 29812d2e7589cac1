#include "HXPreferencesRuleEditorViewController.h"

#include "engine/HXRulesController.h"
#include "model/Localization.h"
#include "model/RulesEngine.h"
#include "model/entities/Action.h"
#include "model/entities/Rule.h"
#include "model/predicate/Predicate.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"
#include "platform/SystemSounds.h"
#include "platform/UserDefaults.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/HostImagePopUp.h"
#include "ui/widgets/predicateeditor/HXHostPredicateTemplates.h"
#include "ui/widgets/predicateeditor/HXPredicateEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QStringList kRuleKeys { QStringLiteral("descriptionString"), QStringLiteral("eventTrigger"),
    QStringLiteral("predicateString"), QStringLiteral("onlyMonitoringHosts") };
const QStringList kActionKeys { QStringLiteral("isActive"), QStringLiteral("valueBoolean"),
    QStringLiteral("valueDouble"), QStringLiteral("valueInteger"), QStringLiteral("valueString"),
    QStringLiteral("valueString2"), QStringLiteral("valueString3") };

// The placeholders of the e-mail tab: a dragged token lands in the subject or body as "*Name*".
class PlaceholderTokenField : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override { return { QStringLiteral("text/plain") }; }
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        QString text;
        for (const QListWidgetItem *item : items)
            text += QLatin1Char('*') + item->text() + QLatin1Char('*');
        auto *mime = new QMimeData;
        mime->setText(text);
        return mime;
    }
};

} // namespace

QStringList HXPreferencesRuleEditorViewController::actionTypes()
{
    return { Action::actionTypeSetHostImage, Action::actionTypePlaySound, Action::actionTypeSendEmail,
        Action::actionTypeUserNotification };
}

bool HXPreferencesRuleEditorViewController::isValidRecipientAddress(const QString &address)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}")));
    return pattern.match(address).hasMatch();
}

HXPreferencesRuleEditorViewController::HXPreferencesRuleEditorViewController(QWidget *parent)
    : HXSheetViewController(parent)
    , m_systemSounds(SystemSounds::systemSounds())
{
    setObjectName(QStringLiteral("RuleEditor"));
    setWindowTitle(hxLocalized("Rule"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(10);

    auto *form = new QFormLayout;
    m_descriptionTextField = new QLineEdit;
    m_descriptionTextField->setObjectName(QStringLiteral("descriptionTextField"));
    m_descriptionTextField->setPlaceholderText(hxLocalized("Untitled"));
    form->addRow(hxLocalized("&Description:"), m_descriptionTextField);
    m_eventTriggerPopUp = new QComboBox;
    m_eventTriggerPopUp->setObjectName(QStringLiteral("eventTriggerPopUp"));
    m_eventTriggerPopUp->addItem(hxLocalized("After every ping of the host"), int(RulesEngine::EveryPing));
    m_eventTriggerPopUp->addItem(hxLocalized("When the host becomes reachable"), int(RulesEngine::HostBecameReachable));
    m_eventTriggerPopUp->addItem(
        hxLocalized("When the host becomes unreachable"), int(RulesEngine::HostBecameUnreachable));
    form->addRow(hxLocalized("R&un:"), m_eventTriggerPopUp);
    layout->addLayout(form);

    layout->addWidget(new QLabel(hxLocalized("For hosts that match these conditions:")));
    m_predicateEditor = new HXPredicateEditor;
    m_predicateEditor->setObjectName(QStringLiteral("rulePredicateEditor"));
    m_predicateEditor->setRowTemplates(HXHostPredicateTemplates::rowTemplates());
    m_predicateEditor->setMinimumSize(640, 150);
    layout->addWidget(m_predicateEditor, 1);
    m_onlyMonitoringHostsCheckBox = new QCheckBox(hxLocalized("Only for &monitored hosts"));
    m_onlyMonitoringHostsCheckBox->setObjectName(QStringLiteral("onlyMonitoringHostsCheckBox"));
    layout->addWidget(m_onlyMonitoringHostsCheckBox);

    m_actionsTabView = new QTabWidget;
    m_actionsTabView->setObjectName(QStringLiteral("actionsTabView"));
    layout->addWidget(m_actionsTabView);

    // Host image.
    {
        QWidget *page = makeActionPage(Action::actionTypeSetHostImage, hxLocalized("Set the &host image"));
        auto *pageForm = qobject_cast<QFormLayout *>(page->layout());
        m_imagesPopUpButton = new QComboBox;
        m_imagesPopUpButton->setObjectName(QStringLiteral("imagesPopUpButton"));
        m_imagesPopUpButton->setIconSize(QSize(16, 16));
        m_imagesPopUpButton->setMaxVisibleItems(20);
        m_imagesPopUpButton->setMinimumContentsLength(24);
        m_imagesPopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        pageForm->addRow(hxLocalized("Ima&ge:"), m_imagesPopUpButton);
        auto *option = new QCheckBox(hxLocalized("Also for hosts with a mode&l identifier"));
        option->setObjectName(QStringLiteral("setHostImageOptionCheckBox"));
        m_optionCheckBoxes.insert(Action::actionTypeSetHostImage, option);
        pageForm->addRow(QString(), option);
        connect(m_imagesPopUpButton, &QComboBox::activated, this, [this] { selectHostImage(); });
    }
    // Sound.
    {
        QWidget *page = makeActionPage(Action::actionTypePlaySound, hxLocalized("&Play a sound"));
        auto *pageForm = qobject_cast<QFormLayout *>(page->layout());
        m_soundsPopUpButton = new QComboBox;
        m_soundsPopUpButton->setObjectName(QStringLiteral("soundsPopUpButton"));
        m_soundsPopUpButton->addItems(m_systemSounds);
        m_soundsPopUpButton->setToolTip(hxLocalized("Choosing a sound plays it"));
        pageForm->addRow(hxLocalized("&Sound:"), m_soundsPopUpButton);
        if (m_systemSounds.isEmpty()) {
            // An empty list says why and what to install.
            m_soundsPopUpButton->setEnabled(false);
            m_soundsPopUpButton->setPlaceholderText(hxLocalized("No sounds installed"));
            auto *why = new QLabel(hxLocalized("No sound theme is installed. The package sound-theme-freedesktop "
                                               "gives one; sound files in ~/.local/share/sounds are listed too."));
            why->setObjectName(QStringLiteral("noSoundsLabel"));
            why->setWordWrap(true);
            why->setForegroundRole(QPalette::PlaceholderText);
            pageForm->addRow(QString(), why);
        }
        connect(m_soundsPopUpButton, &QComboBox::activated, this, [this] {
            writeAction(Action::actionTypePlaySound, QStringLiteral("valueString"), m_soundsPopUpButton->currentText());
            playSelectedSound();
        });
    }
    // E-mail.
    {
        QWidget *page = makeActionPage(Action::actionTypeSendEmail, hxLocalized("&Send an e-mail"));
        auto *pageForm = qobject_cast<QFormLayout *>(page->layout());
        m_mailAddressTextField = new QLineEdit;
        m_mailAddressTextField->setObjectName(QStringLiteral("mailAddressTextField"));
        m_mailAddressTextField->setPlaceholderText(QStringLiteral("name@example.com"));
        pageForm->addRow(hxLocalized("&To:"), m_mailAddressTextField);
        m_mailSubjectTextField = new QLineEdit;
        m_mailSubjectTextField->setObjectName(QStringLiteral("mailSubjectTextField"));
        pageForm->addRow(hxLocalized("Su&bject:"), m_mailSubjectTextField);
        m_mailBodyTextView = new QPlainTextEdit;
        m_mailBodyTextView->setObjectName(QStringLiteral("mailBodyTextView"));
        m_mailBodyTextView->setFixedHeight(70);
        m_mailBodyTextView->setPlaceholderText(hxLocalized("The text of the e-mail"));
        pageForm->addRow(hxLocalized("Messa&ge:"), m_mailBodyTextView);
        m_placeholderTokenField = new PlaceholderTokenField;
        m_placeholderTokenField->setObjectName(QStringLiteral("placeholderTokenField"));
        m_placeholderTokenField->addItems(HXRulesController::mailPlaceholderNames());
        m_placeholderTokenField->setViewMode(QListView::IconMode);
        m_placeholderTokenField->setFlow(QListView::LeftToRight);
        m_placeholderTokenField->setWrapping(true);
        m_placeholderTokenField->setResizeMode(QListView::Adjust);
        m_placeholderTokenField->setMovement(QListView::Static);
        m_placeholderTokenField->setSpacing(2);
        m_placeholderTokenField->setStyleSheet(QStringLiteral(
            "QListWidget::item { border: 1px solid palette(mid); border-radius: 7px; padding: 0px 5px; }"));
        m_placeholderTokenField->setDragEnabled(true);
        m_placeholderTokenField->setDragDropMode(QAbstractItemView::DragOnly);
        m_placeholderTokenField->setFixedHeight(84);
        m_placeholderTokenField->setToolTip(hxLocalized("Drag a placeholder into the subject or the message"));
        pageForm->addRow(hxLocalized("&Placeholders:"), m_placeholderTokenField);
        connect(m_mailAddressTextField, &QLineEdit::textEdited, this, [this](const QString &text) {
            writeAction(Action::actionTypeSendEmail, QStringLiteral("valueString"), text);
        });
        connect(m_mailSubjectTextField, &QLineEdit::textChanged, this, [this](const QString &text) {
            writeAction(Action::actionTypeSendEmail, QStringLiteral("valueString3"), text);
        });
        connect(m_mailBodyTextView, &QPlainTextEdit::textChanged, this, [this] {
            writeAction(Action::actionTypeSendEmail, QStringLiteral("valueString2"), m_mailBodyTextView->toPlainText());
        });
    }
    // Notification.
    {
        QWidget *page = makeActionPage(Action::actionTypeUserNotification, hxLocalized("&Post a notification"));
        auto *pageForm = qobject_cast<QFormLayout *>(page->layout());
        m_notificationTitleTextField = new QLineEdit;
        m_notificationTitleTextField->setObjectName(QStringLiteral("notificationTitleTextField"));
        pageForm->addRow(hxLocalized("&Title:"), m_notificationTitleTextField);
        m_notificationTextTextField = new QLineEdit;
        m_notificationTextTextField->setObjectName(QStringLiteral("notificationTextTextField"));
        pageForm->addRow(hxLocalized("Te&xt:"), m_notificationTextTextField);
        auto *option = new QCheckBox(hxLocalized("Show the &host's image"));
        option->setObjectName(QStringLiteral("userNotificationOptionCheckBox"));
        m_optionCheckBoxes.insert(Action::actionTypeUserNotification, option);
        pageForm->addRow(QString(), option);
        connect(m_notificationTitleTextField, &QLineEdit::textEdited, this, [this](const QString &text) {
            writeAction(Action::actionTypeUserNotification, QStringLiteral("valueString"), text);
        });
        connect(m_notificationTextTextField, &QLineEdit::textEdited, this, [this](const QString &text) {
            writeAction(Action::actionTypeUserNotification, QStringLiteral("valueString2"), text);
        });
    }
    for (auto it = m_optionCheckBoxes.cbegin(); it != m_optionCheckBoxes.cend(); ++it) {
        const QString type = it.key();
        connect(it.value(), &QCheckBox::clicked, this,
            [this, type](bool on) { writeAction(type, QStringLiteral("valueBoolean"), on); });
    }

    auto *buttons = new QDialogButtonBox;
    m_cancelButton = buttons->addButton(hxLocalized("&Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_applyButton = buttons->addButton(hxLocalized("&Apply"), QDialogButtonBox::AcceptRole);
    m_applyButton->setObjectName(QStringLiteral("applyButton"));
    setDefaultButton(m_applyButton);
    layout->addWidget(buttons);

    connect(m_cancelButton, &QPushButton::clicked, this, &HXPreferencesRuleEditorViewController::cancelRuleEdit);
    connect(m_applyButton, &QPushButton::clicked, this, &HXPreferencesRuleEditorViewController::applyRuleEdits);
    connect(m_actionsTabView, &QTabWidget::currentChanged, this, &HXPreferencesRuleEditorViewController::tabSelected);
    connect(m_descriptionTextField, &QLineEdit::textEdited, this,
        [this](const QString &text) { writeRule(QStringLiteral("descriptionString"), text); });
    connect(m_eventTriggerPopUp, &QComboBox::activated, this,
        [this] { writeRule(QStringLiteral("eventTrigger"), m_eventTriggerPopUp->currentData()); });
    connect(m_onlyMonitoringHostsCheckBox, &QCheckBox::clicked, this,
        [this](bool on) { writeRule(QStringLiteral("onlyMonitoringHosts"), on); });
    connect(m_predicateEditor, &HXPredicateEditor::objectValueChanged, this, [this] {
        const Predicate predicate = m_predicateEditor->objectValue();
        writeRule(QStringLiteral("predicateString"), predicate.isValid() ? QVariant(predicate.format()) : QVariant());
    });
}

QWidget *HXPreferencesRuleEditorViewController::makeActionPage(const QString &type, const QString &switchTitle)
{
    auto *page = new QWidget;
    page->setObjectName(type);
    auto *pageForm = new QFormLayout(page);
    pageForm->setContentsMargins(12, 10, 12, 10);
    auto *active = new QCheckBox(switchTitle);
    active->setObjectName(type + QStringLiteral("ActiveCheckBox"));
    m_activeCheckBoxes.insert(type, active);
    pageForm->addRow(active);
    connect(active, &QCheckBox::clicked, this, [this, type](bool on) {
        writeAction(type, QStringLiteral("isActive"), on);
        if (type == Action::actionTypeSendEmail)
            checkIfMailSettingsAreOkay();
    });
    static const QHash<QString, const char *> titles { { Action::actionTypeSetHostImage, "Host &Image" },
        { Action::actionTypePlaySound, "S&ound" }, { Action::actionTypeSendEmail, "&E-Mail" },
        { Action::actionTypeUserNotification, "&Notification" } };
    m_actionsTabView->addTab(page, hxLocalized(titles.value(type)));
    return page;
}

Action *HXPreferencesRuleEditorViewController::actionOfType(const QString &type) const
{
    if (!m_selectedRule)
        return nullptr;
    for (Action *action : m_selectedRule->actions())
        if (!action->isDeleted() && action->type().toString() == type)
            return action;
    return nullptr;
}

void HXPreferencesRuleEditorViewController::writeAction(const QString &type, const QString &key, const QVariant &value)
{
    if (m_loading)
        return;
    if (Action *action = actionOfType(type))
        action->setStoredValue(key, value);
}

void HXPreferencesRuleEditorViewController::writeRule(const QString &key, const QVariant &value)
{
    if (m_loading || !m_selectedRule)
        return;
    m_selectedRule->setStoredValue(key, value);
}

void HXPreferencesRuleEditorViewController::viewDidAppear()
{
    ManagedObjectContext *context = managedObjectContext();
    m_applied = false;
    if (m_createNewRule && context) {
        // The new rule goes below the others.
        qint64 position = 0;
        for (Rule *rule : context->fetch<Rule>(FetchRequest(Rule::entityName())))
            position = std::max(position, rule->viewPosition().toLongLong() + 1);
        auto *rule = context->insert<Rule>();
        rule->setViewPosition(position);
        m_selectedRule = rule;
        const QStringList types = actionTypes();
        for (auto it = types.crbegin(); it != types.crend(); ++it) {
            auto *action = context->insert<Action>();
            action->setType(*it);
            action->setRule(rule);
        }
    } else if (m_selectedRule) {
        // The rule cannot fire while it is being edited.
        m_selectedRuleIsActive = m_selectedRule->isActive().toBool();
        m_selectedRule->setIsActive(false);
    }
    m_open = m_selectedRule != nullptr;
    saveAction();
    takeSnapshot();
    loadControls();
    tabSelected(m_actionsTabView->currentIndex());
    HXSheetViewController::viewDidAppear();
}

void HXPreferencesRuleEditorViewController::viewWillDisappear()
{
    HXSheetViewController::viewWillDisappear();
    if (!m_open)
        return;
    m_open = false;
    const bool cancelled = !m_applied;
    if (cancelled && m_createNewRule) {
        if (Rule *rule = m_selectedRule.data(); rule && managedObjectContext())
            managedObjectContext()->deleteObject(rule);
        m_selectedRule = nullptr;
    } else if (cancelled) {
        restoreSnapshot();
    }
    m_createNewRule = false;
    if (m_selectedRule && !m_selectedRule->isDeleted())
        m_selectedRule->setIsActive(m_selectedRuleIsActive);
    // Cancelling leaves the store as it was before the sheet; apply leaves the save to the
    // application.
    if (cancelled)
        saveAction();
}

void HXPreferencesRuleEditorViewController::viewDidDisappear()
{
    HXSheetViewController::viewDidDisappear();
    Q_EMIT closed();
}

void HXPreferencesRuleEditorViewController::takeSnapshot()
{
    m_ruleSnapshot.clear();
    m_actionSnapshots.clear();
    if (!m_selectedRule)
        return;
    for (const QString &key : kRuleKeys)
        m_ruleSnapshot.insert(key, m_selectedRule->primitiveValue(key));
    for (Action *action : m_selectedRule->actions()) {
        QVariantMap values;
        for (const QString &key : kActionKeys)
            values.insert(key, action->primitiveValue(key));
        m_actionSnapshots.append({ QPointer<Action>(action), values });
    }
}

void HXPreferencesRuleEditorViewController::restoreSnapshot()
{
    if (!m_selectedRule || m_selectedRule->isDeleted())
        return;
    for (auto it = m_ruleSnapshot.cbegin(); it != m_ruleSnapshot.cend(); ++it)
        m_selectedRule->setStoredValue(it.key(), it.value());
    for (const auto &[action, values] : std::as_const(m_actionSnapshots)) {
        if (!action || action->isDeleted())
            continue;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            action->setStoredValue(it.key(), it.value());
    }
}

void HXPreferencesRuleEditorViewController::loadControls()
{
    m_loading = true;
    Rule *rule = m_selectedRule.data();
    m_descriptionTextField->setText(
        rule ? rule->primitiveValue(QStringLiteral("descriptionString")).toString() : QString());
    m_eventTriggerPopUp->setCurrentIndex(rule ? m_eventTriggerPopUp->findData(rule->eventTrigger().toInt()) : -1);
    m_onlyMonitoringHostsCheckBox->setChecked(rule && rule->onlyMonitoringHosts().toBool());
    // A text that cannot be read shows no rows; it stays stored until the user edits the rows.
    Predicate predicate;
    if (rule && rule->predicateString().typeId() == QMetaType::QString)
        predicate = Predicate::parseUntrusted(rule->predicateString().toString(), QStringLiteral("r7Ed1q"));
    m_predicateEditor->setObjectValue(predicate);
    for (const QString &type : actionTypes())
        loadActionControls(type);
    m_loading = false;
}

void HXPreferencesRuleEditorViewController::loadActionControls(const QString &type)
{
    const bool was = m_loading;
    m_loading = true;
    Action *action = actionOfType(type);
    if (QWidget *page = m_actionsTabView->findChild<QWidget *>(type))
        page->setEnabled(action != nullptr);
    const auto text = [action](const char *key) {
        return action ? action->primitiveValue(QLatin1String(key)).toString() : QString();
    };
    m_activeCheckBoxes.value(type)->setChecked(action && action->isActive().toBool());
    if (QCheckBox *option = m_optionCheckBoxes.value(type))
        option->setChecked(action && action->valueBoolean().toBool());
    if (type == Action::actionTypePlaySound) {
        m_soundsPopUpButton->setCurrentIndex(m_soundsPopUpButton->findText(text("valueString")));
    } else if (type == Action::actionTypeSendEmail) {
        m_mailAddressTextField->setText(text("valueString"));
        m_mailSubjectTextField->setText(text("valueString3"));
        // The standard rules' filler text is no message of the user's: shown empty.
        const QString body = text("valueString2");
        m_mailBodyTextView->setPlainText(body == HXRulesController::standardMailMessage() ? QString() : body);
    } else if (type == Action::actionTypeUserNotification) {
        m_notificationTitleTextField->setText(text("valueString"));
        m_notificationTextTextField->setText(text("valueString2"));
    }
    m_loading = was;
}

void HXPreferencesRuleEditorViewController::selectActionOfType(const QString &type)
{
    Action *action = actionOfType(type);
    if (!action) {
        hxLog(QStringLiteral("ERROR: #h8fm3; Couldn't fetch Action."));
        return;
    }
    m_selectedAction = action;
}

void HXPreferencesRuleEditorViewController::tabSelected(int index)
{
    QWidget *page = m_actionsTabView->widget(index);
    if (!page)
        return;
    selectActionOfType(page->objectName());
    if (page->objectName() == Action::actionTypeSetHostImage && m_selectedAction && m_imagesPopUpButton->count() == 0)
        buildImageMenu();
}

void HXPreferencesRuleEditorViewController::buildImageMenu()
{
    ++m_imageMenuBuilds;
    if (!m_hostImagesTaken) {
        m_hostImageArray = HostImagePopUp::catalogueImages();
        m_hostImagesTaken = true;
    }
    const bool was = m_loading;
    m_loading = true;
    HostImagePopUp::fill(m_imagesPopUpButton, m_hostImageArray);
    Action *action = actionOfType(Action::actionTypeSetHostImage);
    const QVariant current = action ? action->valueString() : QVariant();
    int selected = -1;
    for (int i = 0; current.typeId() == QMetaType::QString && i < m_imagesPopUpButton->count(); ++i)
        if (m_imagesPopUpButton->itemData(i).toString() == current.toString())
            selected = i; // a later match replaces an earlier one
    m_imagesPopUpButton->setCurrentIndex(selected);
    m_loading = was;
}

void HXPreferencesRuleEditorViewController::selectHostImage()
{
    const QVariant key = m_imagesPopUpButton->currentData();
    if (key.typeId() == QMetaType::QString)
        writeAction(Action::actionTypeSetHostImage, QStringLiteral("valueString"), key);
}

void HXPreferencesRuleEditorViewController::playSelectedSound()
{
    const QString name = m_soundsPopUpButton->currentText();
    if (!name.isEmpty())
        SystemSounds::play(name);
}

void HXPreferencesRuleEditorViewController::checkIfMailSettingsAreOkay()
{
    UserDefaults *defaults = UserDefaults::standard();
    const auto presentAndEmpty = [defaults](const QString &key) {
        const QVariant value = defaults->objectForKey(key);
        return value.isValid() && value.toString().isEmpty();
    };
    const bool incomplete = presentAndEmpty(QStringLiteral("MailUser"))
        || defaults->integerForKey(QStringLiteral("MailPort")) == 0 || presentAndEmpty(QStringLiteral("MailServer"));
    if (!incomplete)
        return;
    switchMailActionOff(actionOfType(Action::actionTypeSendEmail), hxLocalized("Unable to activate action"),
        hxLocalized("Make sure you have configured a SMTP server in the rules preferences."));
}

void HXPreferencesRuleEditorViewController::switchMailActionOff(
    Action *action, const QString &message, const QString &text)
{
    if (action) {
        action->setIsActive(false);
        loadActionControls(Action::actionTypeSendEmail);
    }
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.message = message;
    request.informativeText = text;
    request.buttons = { hxLocalized("OK") };
    request.parent = this;
    Alert::run(request);
}

void HXPreferencesRuleEditorViewController::applyRuleEdits()
{
    if (m_selectedRule) {
        for (Action *action : m_selectedRule->actions()) {
            if (action->type().toString() != Action::actionTypeSendEmail || !action->isActive().toBool()
                || action->valueString().typeId() != QMetaType::QString)
                continue;
            if (isValidRecipientAddress(action->valueString().toString()))
                continue;
            QApplication::beep();
            hxLog(QStringLiteral("WARNING: #39u8rse - tried to use unvalid email address for rule action. "));
            switchMailActionOff(action, hxLocalized("Invalid Email Address"),
                hxLocalized("There is a problem with the email address you have specified."));
            return;
        }
    }
    m_applied = true;
    dismiss();
}

void HXPreferencesRuleEditorViewController::cancelRuleEdit()
{
    m_applied = false;
    dismiss();
}

void HXPreferencesRuleEditorViewController::saveAction()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context || !context->hasChanges())
        return;
    StoreError error;
    if (!context->save(&error))
        hxLog(QStringLiteral("ERROR: #etDD=034u - ") + error.message);
}
