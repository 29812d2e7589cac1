// The application delegate: the About window, the update check, the status item and the crash reporter.
#include "AboutWindowController.h"
#include "AppDelegate.h"
#include "CrashReportDialog.h"
#include "StatusMenuController.h"
#include "UpdateChecker.h"
#include "model/entities/Network.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/Keychain.h"
#include "ui/models/HXArrayController.h"
#include "ui/preferences/HXPreferencesTabViewController.h"
#include "ui/preferences/OSBGeneralPreferencesViewController.h"
#include "ui/scans/HXScanCurrentNetwork.h"
#include "ui/widgets/Alert.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTextDocument>

// ---- about, update check, status item ---------------------------------------------------

void AppDelegate::showAboutWindow()
{
    m_aboutWindowController->showWindow();
}

void AppDelegate::showPreferenceWindwo(QObject *)
{
    if (!m_preferencesWindowController) {
        m_preferencesWindowController = std::make_unique<HXPreferencesTabViewController>();
        if (auto *general = m_preferencesWindowController->pane<OSBGeneralPreferencesViewController>())
            general->setUpdateCheckAvailable(!m_options.updateFeedUrl.isEmpty());
    }
    m_preferencesWindowController->showOver(mainWindow());
}

void AppDelegate::showRulesPreferences()
{
    showPreferenceWindwo();
    m_preferencesWindowController->selectPane(HXPreferencesTabViewController::Rules);
}

QTextDocument *AppDelegate::creditsForAboutWindow(const QTextDocument &credits) const
{
    QTextDocument *copy = credits.clone();
    QTextCursor cursor(copy);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(QApplication::palette().color(QPalette::Active, QPalette::Text));
    cursor.mergeCharFormat(format);
    return copy;
}

UpdateChecker *AppDelegate::standardUpdaterController()
{
    if (!m_updateChecker) {
        m_updateChecker = new UpdateChecker(
            m_options.updateFeedUrl, QStringLiteral(HALVEXO_VERSION), m_updaterDelegate.get(), this);
        connect(m_updateChecker, &UpdateChecker::checkFinished, this, [this](const UpdateChecker::Result &r) {
            handleUpdateCheckResult(
                int(r.outcome), r.item.title, r.item.version, r.item.link, r.error, r.userInitiated);
        });
    }
    return m_updateChecker;
}

void AppDelegate::handleUpdateCheckResult(int outcome, const QString &title, const QString &version, const QUrl &link,
    const QString &error, bool userInitiated)
{
    AlertRequest alert;
    alert.style = AlertRequest::Informational;
    switch (UpdateChecker::Outcome(outcome)) {
    case UpdateChecker::Outcome::UpdateAvailable:
        alert.message = QStringLiteral("A new version of Halvexo is available!");
        alert.informativeText = QStringLiteral("%1 is now available (you have %2). Would you like to download it?")
                                    .arg(title, QStringLiteral(HALVEXO_VERSION));
        alert.buttons = { QStringLiteral("Download"), QStringLiteral("Later") };
        if (Alert::run(alert) == 0 && link.isValid())
            QDesktopServices::openUrl(link);
        Q_UNUSED(version);
        return;
    case UpdateChecker::Outcome::UpToDate:
        if (!userInitiated)
            return;
        alert.message = QStringLiteral("You're up-to-date!");
        alert.informativeText
            = QStringLiteral("Halvexo %1 is the newest version available.").arg(QStringLiteral(HALVEXO_VERSION));
        break;
    case UpdateChecker::Outcome::NotConfigured:
    case UpdateChecker::Outcome::Failed:
        if (!userInitiated)
            return;
        alert.style = AlertRequest::Warning;
        alert.message = QStringLiteral("Update Error!");
        alert.informativeText = error;
        break;
    }
    Alert::run(alert);
}

void AppDelegate::updateStatusItem()
{
    m_statusMenuController->updateStatusItem();
}

bool AppDelegate::hasVisibleStatusItem() const
{
    return m_statusMenuController->hasVisibleStatusItem();
}

QMenu *AppDelegate::statusBarMenu() const
{
    return m_statusMenuController->statusBarMenu();
}

QSystemTrayIcon *AppDelegate::statusItem() const
{
    return m_statusMenuController->statusItem();
}

void AppDelegate::updateInspectorToggleTitles(int selectedTab)
{
    static const char *const names[] = { "&Properties", "&Network Tools", "&Settings" };
    if (selectedTab < -1 || selectedTab > 2)
        return;
    for (int i = 0; i < 3; ++i)
        m_inspectorToggleItems.at(i)->setText(
            QString::fromLatin1(i == selectedTab ? "Hide " : "Show ") + QLatin1String(names[i]));
}

void AppDelegate::updateHostDetailsToggleTitle(bool isCollapsed)
{
    m_hostDetailsToggleItem->setText(
        isCollapsed ? QStringLiteral("Show Host &Details") : QStringLiteral("Hide Host &Details"));
}

void AppDelegate::updateSidebarToggleTitle(bool isCollapsed)
{
    m_sidebarToggleItem->setText(isCollapsed ? QStringLiteral("Show Side&bar") : QStringLiteral("Hide Side&bar"));
}

void AppDelegate::updateStatusbarToggleTitle(bool isCollapsed)
{
    m_statusbarToggleItem->setText(isCollapsed ? QStringLiteral("Show Status B&ar") : QStringLiteral("Hide Status B&ar"));
}

void AppDelegate::setHostListSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    m_hostListSortDescriptors = descriptors;
    if (m_hostsArrayController)
        m_hostsArrayController->setSortDescriptors(descriptors);
}

// ---- crash reporter ---------------------------------------------------------------------

QList<CrashAttachment> AppDelegate::attachmentsForCrashReport(const QString &)
{
    const std::optional<QString> description = m_crashReportDialog->userProvidedDescription();
    if (!description)
        return {};
    return { CrashAttachment { QStringLiteral("UserProvidedDescription.txt"), *description } };
}

void AppDelegate::crashReporterDidFailSending(const QString &, const QString &)
{
    m_crashReportDialog->setUserProvidedDescription(std::nullopt);
}

void AppDelegate::crashReporterDidSucceedSending(const QString &)
{
    m_crashReportDialog->setUserProvidedDescription(std::nullopt);
}
