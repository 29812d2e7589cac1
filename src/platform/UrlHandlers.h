#pragma once

#include <QList>
#include <QString>

// An installed desktop application, as the desktop's application registry (GIO) lists it.
struct ApplicationInfo
{
    QString desktopId; // "org.gnome.Terminal.desktop"; stands in for a bundle identifier
    QString name; // display name
    QString iconName; // theme icon name or icon file path; empty when none
    QString path; // the .desktop file
    QString executable; // the program its Exec line starts
    bool isValid() const { return !desktopId.isEmpty(); }
    bool operator==(const ApplicationInfo &) const = default;
};

// Applications per URL scheme, through the "x-scheme-handler/<scheme>" content types of the
// desktop's MIME application associations. Desktop file IDs stand in for bundle identifiers;
// an empty ID means the desktop's default handler of the URL's scheme.
class UrlHandlers
{
public:
    // Every application registered for the scheme, in the registry's order.
    static QList<ApplicationInfo> applicationsForScheme(const QString &scheme);
    // The desktop's default handler of the scheme, or an invalid info.
    static ApplicationInfo defaultApplicationForScheme(const QString &scheme);
    // The installed application with that desktop ID, or an invalid info when none is.
    static ApplicationInfo applicationInfo(const QString &desktopId);
    // Opens the URL text (passed as it stands) in the application with that desktop ID, or in
    // the default handler of its scheme when desktopId is empty. Returns false (with a message)
    // when the application is not installed or cannot be launched. Does not wait for it.
    static bool openUrl(const QString &url, const QString &desktopId = {}, QString *error = nullptr);
};
