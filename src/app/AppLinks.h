#pragma once

#include <QString>
#include <QUrl>

// Addresses of the maker that the application shows or opens, all set at build time
// (HALVEXO_WEBSITE_URL, HALVEXO_REVIEW_URL, HALVEXO_SUPPORT_ADDRESS, HALVEXO_COMPANION_URL,
// HALVEXO_UPDATE_FEED_URL). Without one the application shows no link or command for it.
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
#ifdef HALVEXO_REVIEW_URL
    return QUrl(QStringLiteral(HALVEXO_REVIEW_URL));
#else
    return QUrl();
#endif
}
inline QString supportAddress()
{
#ifdef HALVEXO_SUPPORT_ADDRESS
    return QStringLiteral(HALVEXO_SUPPORT_ADDRESS);
#else
    return QString();
#endif
}
// The web page of the companion application for mobile devices.
inline QUrl companionPage()
{
#ifdef HALVEXO_COMPANION_URL
    return QUrl(QStringLiteral(HALVEXO_COMPANION_URL));
#else
    return QUrl();
#endif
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
