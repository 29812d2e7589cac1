#include "UrlHandlers.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace {

QString takeString(char *s)
{
    QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

ApplicationInfo infoOf(GAppInfo *app)
{
    ApplicationInfo info;
    if (!app)
        return info;
    info.desktopId = QString::fromUtf8(g_app_info_get_id(app));
    info.name = QString::fromUtf8(g_app_info_get_display_name(app));
    if (GIcon *icon = g_app_info_get_icon(app))
        info.iconName = takeString(g_icon_to_string(icon));
    info.executable = QString::fromUtf8(g_app_info_get_executable(app));
    if (G_IS_DESKTOP_APP_INFO(app))
        info.path = QString::fromUtf8(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app)));
    return info;
}

QByteArray contentType(const QString &scheme)
{
    return QByteArrayLiteral("x-scheme-handler/") + scheme.toLower().toUtf8();
}

QString takeError(GError *error)
{
    QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

} // namespace

QList<ApplicationInfo> UrlHandlers::applicationsForScheme(const QString &scheme)
{
    QList<ApplicationInfo> apps;
    if (scheme.isEmpty())
        return apps;
    GList *list = g_app_info_get_all_for_type(contentType(scheme).constData());
    for (GList *l = list; l; l = l->next) {
        const ApplicationInfo info = infoOf(G_APP_INFO(l->data));
        if (info.isValid())
            apps << info;
    }
    g_list_free_full(list, g_object_unref);
    return apps;
}

ApplicationInfo UrlHandlers::defaultApplicationForScheme(const QString &scheme)
{
    if (scheme.isEmpty())
        return {};
    GAppInfo *app = g_app_info_get_default_for_type(contentType(scheme).constData(), FALSE);
    const ApplicationInfo info = infoOf(app);
    if (app)
        g_object_unref(app);
    return info;
}

ApplicationInfo UrlHandlers::applicationInfo(const QString &desktopId)
{
    if (desktopId.isEmpty())
        return {};
    GDesktopAppInfo *app = g_desktop_app_info_new(desktopId.toUtf8().constData());
    if (!app)
        return {};
    const ApplicationInfo info = infoOf(G_APP_INFO(app));
    g_object_unref(app);
    return info;
}

bool UrlHandlers::openUrl(const QString &url, const QString &desktopId, QString *error)
{
    const QByteArray uri = url.toUtf8();
    GError *gerror = nullptr;
    if (desktopId.isEmpty()) {
        if (g_app_info_launch_default_for_uri(uri.constData(), nullptr, &gerror))
            return true;
        const QString message = gerror ? takeError(gerror) : QStringLiteral("No application opens this URL");
        if (error)
            *error = message;
        return false;
    }

    GDesktopAppInfo *app = g_desktop_app_info_new(desktopId.toUtf8().constData());
    if (!app) {
        if (error)
            *error = QStringLiteral("No application with the ID %1 is installed").arg(desktopId);
        return false;
    }
    GList uris {};
    uris.data = const_cast<char *>(uri.constData());
    const bool launched = g_app_info_launch_uris(G_APP_INFO(app), &uris, nullptr, &gerror);
    g_object_unref(app);
    if (!launched) {
        const QString message = gerror ? takeError(gerror) : QStringLiteral("The application could not be launched");
        if (error)
            *error = message;
    }
    return launched;
}
