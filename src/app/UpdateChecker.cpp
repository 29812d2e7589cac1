#include "UpdateChecker.h"

#include "UpdaterDelegate.h"
#include "platform/HXLog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {
constexpr qint64 kMaxFeedBytes = 1 << 20;
constexpr int kTransferTimeoutMs = 20000;
} // namespace

UpdateChecker::UpdateChecker(
    const QUrl &feedUrl, const QString &currentVersion, UpdaterDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_feedUrl(feedUrl)
    , m_currentVersion(currentVersion)
    , m_delegate(delegate)
{
}

UpdateChecker::~UpdateChecker()
{
    if (m_reply)
        m_reply->abort();
}

void UpdateChecker::checkForUpdates()
{
    startCheck(true);
}
void UpdateChecker::checkForUpdatesInBackground()
{
    startCheck(false);
}

void UpdateChecker::startCheck(bool userInitiated)
{
    if (m_reply)
        return;
    const QString scheme = m_feedUrl.scheme();
    if (!m_feedUrl.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        Result result;
        result.outcome = Outcome::NotConfigured;
        result.userInitiated = userInitiated;
        result.error = QStringLiteral("No update feed is configured.");
        Q_EMIT checkFinished(result);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_feedUrl);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Halvexo/") + m_currentVersion);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { finish(reply, userInitiated); });
}

void UpdateChecker::finish(QNetworkReply *reply, bool userInitiated)
{
    reply->deleteLater();
    m_reply = nullptr;
    Result result;
    result.userInitiated = userInitiated;
    if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
        hxLog(QStringLiteral("WARNING: update check failed: ") + result.error);
        Q_EMIT checkFinished(result);
        return;
    }
    QString error;
    const QList<UpdateItem> items = parseFeed(reply->read(kMaxFeedBytes), &error);
    if (!error.isEmpty()) {
        result.error = error;
        hxLog(QStringLiteral("WARNING: update feed not readable: ") + error);
        Q_EMIT checkFinished(result);
        return;
    }
    const int chosen = chooseItem(items, m_delegate);
    if (chosen >= 0 && compareVersions(items.at(chosen).version, m_currentVersion) > 0) {
        result.outcome = Outcome::UpdateAvailable;
        result.item = items.at(chosen);
    } else {
        result.outcome = Outcome::UpToDate;
    }
    Q_EMIT checkFinished(result);
}

QList<UpdateItem> UpdateChecker::parseFeed(const QByteArray &xml, QString *error)
{
    QList<UpdateItem> items;
    QXmlStreamReader reader(xml);
    UpdateItem current;
    bool inItem = false;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (!sawRoot) {
                sawRoot = true;
                if (name != QLatin1String("rss")) {
                    reader.raiseError(QStringLiteral("not a release feed"));
                    break;
                }
            } else if (name == QLatin1String("item")) {
                inItem = true;
                current = UpdateItem();
            } else if (inItem && name == QLatin1String("title")) {
                current.title = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (inItem && name == QLatin1String("version")) {
                current.version = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (inItem && name == QLatin1String("link")) {
                const QUrl link(reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
                if (link.scheme() == QLatin1String("https") || link.scheme() == QLatin1String("http"))
                    current.link = link;
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item")) {
            inItem = false;
            if (!current.title.isEmpty())
                items << current;
        }
    }
    if (reader.hasError() || !sawRoot) {
        if (error)
            *error = sawRoot ? reader.errorString() : QStringLiteral("empty feed");
        return {};
    }
    if (error)
        error->clear();
    return items;
}

int UpdateChecker::compareVersions(const QString &a, const QString &b)
{
    static const QRegularExpression separators(QStringLiteral("[^0-9]+"));
    const QStringList pa = a.split(separators, Qt::SkipEmptyParts);
    const QStringList pb = b.split(separators, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qulonglong x = i < pa.size() ? pa.at(i).toULongLong() : 0;
        const qulonglong y = i < pb.size() ? pb.at(i).toULongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int UpdateChecker::chooseItem(const QList<UpdateItem> &items, const UpdaterDelegate *delegate)
{
    if (items.isEmpty())
        return -1;
    if (delegate) {
        if (const std::optional<int> chosen = delegate->bestValidUpdate(items))
            return *chosen;
    }
    int best = 0;
    for (int i = 1; i < items.size(); ++i) {
        if (compareVersions(items.at(i).version, items.at(best).version) > 0)
            best = i;
    }
    return best;
}
