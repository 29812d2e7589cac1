#include "OSBGeneralPreferencesViewController.h"

#include "platform/HXLog.h"
#include "platform/LoginItem.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UrlHandlers.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIcon>
#include <QVBoxLayout>

namespace {
const QString kLoginEnabled = QStringLiteral("LoginEnabled");
const QString kLookForUpdates = QStringLiteral("LookForUpdates");
const int kDesktopIdRole = Qt::UserRole;

// The scheme's key word with the letter of its keyboard mnemonic marked, unique on the pane
// (L and U are the check boxes').
QString mnemonicTitle(const QString &word)
{
    static const QHash<QString, int> letter { { QStringLiteral("FTP"), 0 }, { QStringLiteral("SSH"), 0 },
        { QStringLiteral("Telnet"), 0 }, { QStringLiteral("HTTP"), 0 }, { QStringLiteral("HTTPS"), 3 },
        { QStringLiteral("SMB"), 1 }, { QStringLiteral("AFP"), 0 }, { QStringLiteral("RDP"), 0 },
        { QStringLiteral("VNC"), 0 } };
    QString title = word;
    return title.insert(letter.value(word), QLatin1Char('&'));
}
} // namespace

OSBGeneralPreferencesViewController::OSBGeneralPreferencesViewController(QWidget *parent)
    : HXViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_loginCheckBox = new QCheckBox(tr("Start Halvexo at &login"), this);
    m_loginCheckBox->setObjectName(QStringLiteral("loginCheckBox"));
    layout->addWidget(m_loginCheckBox);

    auto *box = new QGroupBox(tr("Open services with"), this);
    auto *form = new QFormLayout(box);
    for (const QString &word : keyWords()) {
        auto *popup = new QComboBox(box);
        popup->setObjectName(word.toLower() + QStringLiteral("ApplicationsPopUpButton"));
        popup->setProperty("keyWord", word);
        popup->setIconSize(QSize(17, 17));
        popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        popup->setMinimumContentsLength(24);
        form->addRow(mnemonicTitle(word) + QLatin1Char(':'), popup);
        connect(popup, &QComboBox::activated, this, [this, popup] { selectDefaultApplication(popup); });
    }
    layout->addWidget(box);

    m_checkForUpdatesCheckBox = new QCheckBox(tr("Automatically check for &updates"), this);
    m_checkForUpdatesCheckBox->setObjectName(QStringLiteral("checkForUpdatesCheckBox"));
    m_checkForUpdatesCheckBox->setHidden(true);
    layout->addWidget(m_checkForUpdatesCheckBox);
    setUpdateCheckAvailable(false);
    layout->addStretch(1);

    connect(m_loginCheckBox, &QCheckBox::clicked, this, [this](bool checked) { setIsLoginItem(checked); });
    connect(m_checkForUpdatesCheckBox, &QCheckBox::clicked, this,
        [this](bool checked) { defaults()->setBool(checked, kLookForUpdates); });
}

QStringList OSBGeneralPreferencesViewController::keyWords()
{
    return { QStringLiteral("FTP"), QStringLiteral("SSH"), QStringLiteral("Telnet"), QStringLiteral("HTTP"),
        QStringLiteral("HTTPS"), QStringLiteral("SMB"), QStringLiteral("AFP"), QStringLiteral("RDP"),
        QStringLiteral("VNC") };
}

void OSBGeneralPreferencesViewController::viewDidLoad()
{
    m_checkForUpdatesCheckBox->setHidden(false);
    // The two boxes follow their defaults, also when a revert changes them.
    auto sync = [this](const QString &key) {
        if (key == kLoginEnabled)
            m_loginCheckBox->setChecked(isLoginItem());
        else if (key == kLookForUpdates)
            m_checkForUpdatesCheckBox->setChecked(m_updateCheckAvailable && defaults()->boolForKey(kLookForUpdates));
    };
    connect(defaults(), &UserDefaults::changed, this, sync);
    sync(kLoginEnabled);
    sync(kLookForUpdates);
}

void OSBGeneralPreferencesViewController::setUpdateCheckAvailable(bool available)
{
    m_updateCheckAvailable = available;
    m_checkForUpdatesCheckBox->setEnabled(available);
    m_checkForUpdatesCheckBox->setToolTip(available
            ? QString()
            : tr("This copy of Halvexo was built without an update feed: there is nothing to check."));
    if (defaults())
        m_checkForUpdatesCheckBox->setChecked(available && defaults()->boolForKey(kLookForUpdates));
}

void OSBGeneralPreferencesViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    m_urlTypes.clear();
    for (const QString &word : keyWords()) {
        QStringList ids;
        for (const ApplicationInfo &info : UrlHandlers::applicationsForScheme(word.toLower()))
            ids << info.desktopId;
        m_urlTypes.insert(word, ids);
    }
    updateDefaultApplications();
}

bool OSBGeneralPreferencesViewController::isLoginItem() const
{
    return defaults()->boolForKey(kLoginEnabled);
}

void OSBGeneralPreferencesViewController::setIsLoginItem(bool enabled)
{
    QString error;
    if (LoginItem::setEnabled(enabled, &error)) {
        defaults()->setBool(enabled, kLoginEnabled);
        hxLog(QStringLiteral("Login Item has been successfully added or removed %1").arg(enabled ? 1 : 0));
    } else {
        hxLog(QStringLiteral("WARNING: #2427Hb - Login Item Was Not Successful: ") + error);
    }
    m_loginCheckBox->setChecked(isLoginItem());
}

QComboBox *OSBGeneralPreferencesViewController::popUpButton(const QString &keyWord) const
{
    return findChild<QComboBox *>(keyWord.toLower() + QStringLiteral("ApplicationsPopUpButton"));
}

void OSBGeneralPreferencesViewController::updateDefaultApplications()
{
    m_filling = true;
    for (const QString &word : keyWords()) {
        QStringList ids = m_urlTypes.value(word);
        if (word == QLatin1String("FTP")) {
            const ApplicationInfo fileZilla = UrlHandlers::applicationInfo(QStringLiteral("filezilla.desktop"));
            if (fileZilla.isValid())
                ids << fileZilla.desktopId;
        }
        QComboBox *popup = popUpButton(word);
        if (!popup)
            continue;
        if (ids.isEmpty()) {
            popup->setEnabled(false);
            popup->setToolTip(
                tr("No application that supports the %1:// URL\u00a0scheme has been found.").arg(word.toLower()));
            // An empty box says why.
            popup->setPlaceholderText(tr("No application registered for %1://").arg(word.toLower()));
            continue;
        }
        popup->setEnabled(true);
        popup->setToolTip({});
        popup->clear();
        const QString stored = defaults()->stringForKey(RegisteredDefaults::defaultApplicationKey(word));
        // "" stands for the desktop's default handler of the scheme.
        popup->addItem(tr("Default Application"), QString());
        popup->setCurrentIndex(stored.isEmpty() ? 0 : -1);
        for (const QString &id : ids) {
            const ApplicationInfo info = UrlHandlers::applicationInfo(id);
            if (!info.isValid())
                continue;
            const QIcon icon = info.iconName.startsWith(u'/') ? QIcon(info.iconName) : QIcon::fromTheme(info.iconName);
            popup->addItem(icon, info.name, id);
            if (stored == id)
                popup->setCurrentIndex(popup->count() - 1);
        }
    }
    m_filling = false;
}

void OSBGeneralPreferencesViewController::selectDefaultApplication(QComboBox *popup)
{
    const QString word = popup ? popup->property("keyWord").toString() : QString();
    const QVariant id = popup ? popup->currentData(kDesktopIdRole) : QVariant();
    if (word.isEmpty() || !id.isValid()) {
        hxLog(QStringLiteral("WARNING: #d2h3qd"));
        return;
    }
    defaults()->setString(id.toString(), RegisteredDefaults::defaultApplicationKey(word));
}
