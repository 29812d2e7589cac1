#pragma once

#include <QString>
#include <QUrl>

// Addresses of the maker that the application shows or opens. The web site and the update
// feed are set at build time (HALVEXO_WEBSITE_URL, HALVEXO_UPDATE_FEED_URL); without them the
// application shows no link to the site and offers no update check.
namespace applinks {

inline QUrl productPage()
{
#ifdef HALVEXO_WEBSITE_URL
    return QUrl(QStringLiteral(HALVEXO_WEBSITE_URL));
#else
    return QUrl();
#endif
}
inline QUrl privacyPage()
{
    const QUrl site = productPage();
    return site.isEmpty() ? QUrl() : site.resolved(QUrl(QStringLiteral("privacy")));
}
inline QUrl reviewPage()
{
    return QUrl(QStringLiteral("https://halvexo.example/review"));
}
inline QString supportAddress()
{
    return QStringLiteral("support@halvexo.example");
}
inline QUrl updateFeed()
{
#ifdef HALVEXO_UPDATE_FEED_URL
    return QUrl(QStringLiteral(HALVEXO_UPDATE_FEED_URL));
#else
    return QUrl();
#endif
}

} // namespace applinks
