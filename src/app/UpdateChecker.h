#pragma once

#include "UpdateItem.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class UpdaterDelegate;

// Checks a release feed for a newer version. The feed is a small RSS document:
//   <rss version="2.0"><channel>
//     <item><title>Halvexo 1.2</title><version>1.2</version><link>https://…</link></item>
//     …
//   </channel></rss>
// Items are in the publisher's order, newest first. The delegate picks the item to offer;
// when it picks none, the item with the highest version is offered. An offered item is an
// update when its version is higher than the running one. Only the feed is fetched: nothing
// about the user or the machine is sent.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { UpdateAvailable, UpToDate, Failed, NotConfigured };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        UpdateItem item; // the offered item when an update is available
        QString error;
        bool userInitiated = false;
    };

    UpdateChecker(
        const QUrl &feedUrl, const QString &currentVersion, UpdaterDelegate *delegate, QObject *parent = nullptr);
    ~UpdateChecker() override;

    QUrl feedUrl() const { return m_feedUrl; }

    // The menu's "Check for Updates…": the result is reported whatever it is.
    void checkForUpdates();
    // The quiet check at launch: the result is reported too; the caller shows only updates.
    void checkForUpdatesInBackground();

    static QList<UpdateItem> parseFeed(const QByteArray &xml, QString *error = nullptr);
    // Compares dotted version texts by their numbers ("1.10" > "1.9"); missing parts are 0.
    static int compareVersions(const QString &a, const QString &b);
    // The item to offer (delegate first, else the highest version), or -1.
    static int chooseItem(const QList<UpdateItem> &items, const UpdaterDelegate *delegate);

Q_SIGNALS:
    void checkFinished(const UpdateChecker::Result &result);

private:
    void startCheck(bool userInitiated);
    void finish(QNetworkReply *reply, bool userInitiated);

    QUrl m_feedUrl;
    QString m_currentVersion;
    UpdaterDelegate *m_delegate;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
};

Q_DECLARE_METATYPE(UpdateChecker::Result)
