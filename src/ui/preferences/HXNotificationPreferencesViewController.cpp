#include "HXNotificationPreferencesViewController.h"

#include "PreferenceBindings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
struct Setting
{
    const char *key;
    const char *title;
};
const Setting kChanges[] = {
    { "GrowlShowOnlineBeforeOfflineDevices", QT_TRANSLATE_NOOP("Prefs", "&Online → Offline") },
    { "GrowlShowOnlineBeforeUncertainDevices", QT_TRANSLATE_NOOP("Prefs", "O&nline → Cached") },
    { "GrowlShowUncertainBeforeOnlineDevices", QT_TRANSLATE_NOOP("Prefs", "&Cached → Online") },
    { "GrowlShowUncertainBeforeOfflineDevices", QT_TRANSLATE_NOOP("Prefs", "C&ached → Offline") },
    { "GrowlShowOfflineBeforeOnlineDevices", QT_TRANSLATE_NOOP("Prefs", "O&ffline → Online") },
    { "GrowlShowOfflineBeforeUncertainDevices", QT_TRANSLATE_NOOP("Prefs", "Offl&ine → Cached") },
};
const Setting kOthers[] = {
    { "KeepNotificationsInCenter", QT_TRANSLATE_NOOP("Prefs", "&Keep notifications in the notification list") },
    { "DontShowNotificationsGatewayOffline",
        QT_TRANSLATE_NOOP("Prefs", "&Don't announce hosts going offline while the gateway is offline") },
};
} // namespace

HXNotificationPreferencesViewController::HXNotificationPreferencesViewController(QWidget *parent)
    : HXViewController(parent)
{
}

void HXNotificationPreferencesViewController::viewDidLoad()
{
    auto *layout = new QVBoxLayout(this);
    auto *box = new QGroupBox(tr("Announce a host when its status changes from"), this);
    auto *grid = new QGridLayout(box);
    int i = 0;
    for (const Setting &s : kChanges) {
        auto *check = new QCheckBox(QCoreApplication::translate("Prefs", s.title), box);
        check->setObjectName(QString::fromLatin1(s.key));
        bindCheckBox(check, defaults(), QString::fromLatin1(s.key));
        grid->addWidget(check, i / 2, i % 2);
        ++i;
    }
    auto *header = new QHBoxLayout;
    header->addWidget(box, 1);
    m_helpButton = new QToolButton(this);
    m_helpButton->setObjectName(QStringLiteral("statusHelpButton"));
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setToolTip(tr("What do the host states mean?"));
    connect(m_helpButton, &QToolButton::clicked, this, [this] { showStatusHelp(); });
    header->addWidget(m_helpButton, 0, Qt::AlignTop);
    layout->addLayout(header);
    for (const Setting &s : kOthers) {
        auto *check = new QCheckBox(QCoreApplication::translate("Prefs", s.title), this);
        check->setObjectName(QString::fromLatin1(s.key));
        bindCheckBox(check, defaults(), QString::fromLatin1(s.key));
        layout->addWidget(check);
    }
    layout->addStretch(1);
}

QList<QPair<QString, QString>> HXNotificationPreferencesViewController::statusHelpEntries()
{
    return {
        { QString(), tr("A Host can have four different types of status:") },
        { tr("Online"), tr("The Host is reachable with a Ping.") },
        { tr("Offline"), tr("The Host has been reachable with a Ping before but is not anymore.") },
        { tr("Cached"),
            tr("The Host has been found in the ARP or DNS cache, meaning that it must have been online before but "
               "never while Halvexo performed a scan.") },
        { tr("Unreachable"),
            tr("The Host is not reachable because the Scan is not connected to its assigned network.") },
    };
}

QWidget *HXNotificationPreferencesViewController::showStatusHelp()
{
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("statusHelpPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(popup);
    for (const auto &[header, paragraph] : statusHelpEntries()) {
        if (!header.isEmpty()) {
            auto *title = new QLabel(QStringLiteral("<b>%1</b>").arg(header.toHtmlEscaped()), popup);
            layout->addWidget(title);
        }
        auto *text = new QLabel(paragraph, popup);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    popup->setFixedWidth(360);
    popup->adjustSize();
    popup->move(m_helpButton->mapToGlobal(QPoint(m_helpButton->width() - popup->width(), m_helpButton->height())));
    popup->show();
    return popup;
}
