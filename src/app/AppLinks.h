#pragma once

#include <QString>
#include <QUrl>

// Addresses of the maker that the application shows or opens. The update feed is set at
// build time (HALVEXO_UPDATE_FEED_URL); without one, update checks report that none is set.
namespace applinks {

inline QUrl productPage()
{
    return QUrl(QStringLiteral("https://halvexo.example/"));
}
inline QUrl privacyPage()
{
    return QUrl(QStringLiteral("https://halvexo.example/privacy"));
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
