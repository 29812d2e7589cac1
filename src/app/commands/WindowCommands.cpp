#include "WindowCommands.h"

#include "CommandSupport.h"
#include "app/AppDelegate.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/exchange/HXExportController.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/widgets/FilePanel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The host list whose table (or a child of it) has the keyboard focus.
HXHostsListViewController *focusedHostList()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto *list = qobject_cast<HXHostsListViewController *>(w))
            return list;
    return nullptr;
}
} // namespace

WindowCommands::WindowCommands(AppDelegate *application)
    : QObject(application)
    , m_application(application)
{
    m_copy = commandsupport::makeAction(this, "copy", QStringLiteral("&Copy"), QKeySequence::Copy);
    m_selectAll = commandsupport::makeAction(this, "selectAll", QStringLiteral("Select &All"), QKeySequence::SelectAll);
    m_find = commandsupport::makeAction(this, "performFindPanelAction", QStringLiteral("&Find"), QKeySequence::Find);
    m_preferences = commandsupport::makeAction(
        this, "showPreferenceWindow", QStringLiteral("&Preferences…"), QKeySequence::Preferences);
    m_print = commandsupport::makeAction(this, "printSelectdScan", QStringLiteral("&Print…"), QKeySequence::Print);
    m_showHostInfo = commandsupport::makeAction(
        this, "showHostInfo", QStringLiteral("Show Host &Information"), QKeySequence(Qt::CTRL | Qt::Key_I));
    m_showHostSettings = commandsupport::makeAction(
        this, "showHostSettings", QStringLiteral("Show Host Se&ttings"), QKeySequence(Qt::CTRL | Qt::Key_E));
    m_openLogFile = commandsupport::makeAction(this, "openLogFile", QStringLiteral("Open &Log File"));
    m_saveLogFile = commandsupport::makeAction(this, "saveLogFile", QStringLiteral("&Save Log File…"));
    m_showFAQWebsite = commandsupport::makeAction(this, "showFAQWebsite", QStringLiteral("Halvexo &FAQ"));
    m_openHalvexoForIOSWebsite
        = commandsupport::makeAction(this, "openHalvexoForIOSWebsite", QStringLiteral("Halvexo for &Mobile Devices"));

    // The panes keep their own Ctrl+C and Ctrl+A on their tables; the menu items show the keys
    // and, chosen with the mouse, act on the focused pane.
    for (QAction *action : { m_copy, m_selectAll })
        action->setShortcutContext(Qt::WidgetShortcut);
    connect(m_copy, &QAction::triggered, this, &WindowCommands::copy);
    connect(m_selectAll, &QAction::triggered, this, &WindowCommands::selectAll);
    connect(m_find, &QAction::triggered, this, &WindowCommands::performFindPanelAction);
    connect(m_showHostInfo, &QAction::triggered, this, &WindowCommands::showHostInfo);
    connect(m_showHostSettings, &QAction::triggered, this, &WindowCommands::showHostSettings);
    connect(m_openLogFile, &QAction::triggered, this, &WindowCommands::openLogFile);
    connect(m_saveLogFile, &QAction::triggered, this, &WindowCommands::saveLogFile);
    connect(m_showFAQWebsite, &QAction::triggered, this, &WindowCommands::showFAQWebsite);
    connect(m_openHalvexoForIOSWebsite, &QAction::triggered, this, &WindowCommands::openHalvexoForIOSWebsite);
    // Desktops without a platform theme have no standard key for it: Ctrl+, then.
    if (m_preferences->shortcut().isEmpty())
        m_preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_preferences, &QAction::triggered, m_application, [this] { m_application->showPreferenceWindwo(); });
    connect(m_print, &QAction::triggered, this, &WindowCommands::printSelectdScan);
}

void WindowCommands::printSelectdScan()
{
    // The settings sheet sits on the main window: open it first.
    m_application->showMainWindow();
    HXExportController::sharedInstance()->printSelectedScan();
}

void WindowCommands::copy()
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        line->copy();
    else if (auto *text = qobject_cast<QPlainTextEdit *>(focus))
        text->copy();
    else if (HXHostsListViewController *list = focusedHostList())
        list->copy();
}

void WindowCommands::selectAll()
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        line->selectAll();
    else if (auto *text = qobject_cast<QPlainTextEdit *>(focus))
        text->selectAll();
    else if (auto *view = qobject_cast<QAbstractItemView *>(focus))
        view->selectAll();
}

void WindowCommands::performFindPanelAction()
{
    if (HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController())
        controller->performFindPanelAction();
}

void WindowCommands::showHostInfo()
{
    m_application->defaults()->setInteger(0, QStringLiteral("selectedInspectorTab"));
    m_application->defaults()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
}

void WindowCommands::showHostSettings()
{
    m_application->defaults()->setInteger(2, QStringLiteral("selectedInspectorTab"));
    m_application->defaults()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
}

void WindowCommands::openLogFile()
{
    // The earlier lines, once the log was started anew, open first so that the current file ends up in front.
    const QString previous = HXLog::previousLogFilePath();
    if (QFileInfo(previous).isFile() && !QDesktopServices::openUrl(QUrl::fromLocalFile(previous)))
        hxLog(QStringLiteral("WARNING: #IhZ/3dm"));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(HXLog::logFilePath())))
        hxLog(QStringLiteral("WARNING: #IhZ/3dm"));
}

void WindowCommands::saveLogFile()
{
    FilePanelRequest request;
    request.title = QStringLiteral("Save Halvexo log file");
    request.proposedName = QStringLiteral("Halvexo.log");
    request.suffix = QStringLiteral("log");
    request.message = QStringLiteral("If you report a bug, you may be asked by the developer for a log file. You can "
                                     "save that log file here.");
    request.prompt = QStringLiteral("Save");
    const QString target = FilePanel::run(request);
    if (target.isEmpty())
        return;
    if (QFile::exists(target) && !QFile::remove(target))
        hxLog(QStringLiteral("WARNING: #h793I"));
    if (!copyLog(target)) {
        hxLog(QStringLiteral("WARNING: #IhZ/3dm"));
        return;
    }
    revealFile(target);
}

bool WindowCommands::copyLog(const QString &target)
{
    // The previous file (kept when the log was started anew) and the current one, in the order they were written.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QString &path : { HXLog::previousLogFilePath(), HXLog::logFilePath() }) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            if (path == HXLog::logFilePath())
                return false;
            continue;
        }
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty() || out.write(chunk) != chunk.size())
                return false;
        }
    }
    return out.commit();
}

void WindowCommands::revealFile(const QString &path)
{
    // The desktop's file manager selects the file; without one its folder opens.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (finished->isError())
            QDesktopServices::openUrl(folder);
    });
}

QString WindowCommands::faqDocumentPath()
{
    const QString relative = QStringLiteral("doc/halvexo/faq.html");
    // Installed beside the program (<prefix>/bin and <prefix>/share), or in a data folder.
    QStringList candidates { QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + relative };
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates << folder + QLatin1Char('/') + relative;
    for (const QString &candidate : std::as_const(candidates))
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    // Not installed (run from the build folder): the copy built into the program, written
    // where the desktop's viewer can read it.
    QFile builtIn(QStringLiteral(":/doc/faq.html"));
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Halvexo");
    const QString path = folder + QStringLiteral("/faq.html");
    if (!builtIn.open(QIODevice::ReadOnly) || !QDir().mkpath(folder))
        return QString();
    const QByteArray text = builtIn.readAll();
    QFile written(path);
    if (written.open(QIODevice::ReadOnly) && written.readAll() == text)
        return path;
    written.close();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return QString();
    return path;
}

void WindowCommands::showFAQWebsite()
{
    const QString path = faqDocumentPath();
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        hxLog(QStringLiteral("WARNING: #MX3rnuO4i"));
}

void WindowCommands::openHalvexoForIOSWebsite()
{
    const QUrl page = m_application->companionPageUrl();
    if (!page.isValid() || page.isRelative())
        return;
    if (!QDesktopServices::openUrl(page))
        hxLog(QStringLiteral("WARNING: #nxzuzG(Gd"));
}
