#include "HXReviewController.h"

#include "AppLinks.h"
#include "platform/HXLog.h"
#include "platform/UrlHandlers.h"
#include "platform/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

HXReviewController::HXReviewController(UserDefaults *defaults, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("ReviewWindow"));
    setWindowTitle(QStringLiteral("Rate Halvexo"));
    auto *text = new QLabel(QStringLiteral("Do you like Halvexo? Tell us what you think, or write a review."), this);
    text->setWordWrap(true);
    auto *mail = new QPushButton(QStringLiteral("Send Feedback…"), this);
    mail->setObjectName(QStringLiteral("sendMailButton"));
    auto *review = new QPushButton(QStringLiteral("Write a Review…"), this);
    review->setObjectName(QStringLiteral("writeReviewButton"));
    connect(mail, &QPushButton::clicked, this, &HXReviewController::sendMail);
    connect(review, &QPushButton::clicked, this, &HXReviewController::writeReview);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mail);
    buttons->addWidget(review);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    m_mailButton = mail;
    m_reviewButton = review;
    setReviewPage(applinks::reviewPage());
    setSupportAddress(applinks::supportAddress());
}

void HXReviewController::setReviewPage(const QUrl &page)
{
    m_reviewPage = page;
    m_reviewButton->setVisible(page.isValid() && !page.isEmpty());
}

void HXReviewController::setSupportAddress(const QString &address)
{
    m_supportAddress = address;
    m_mailButton->setVisible(!address.isEmpty());
}

bool HXReviewController::openUrl(const QString &url)
{
    return m_open ? m_open(url) : UrlHandlers::openUrl(url);
}

void HXReviewController::sendMail()
{
    close();
    const bool available = m_mailAvailable
        ? m_mailAvailable()
        : UrlHandlers::defaultApplicationForScheme(QStringLiteral("mailto")).isValid();
    if (available && !m_supportAddress.isEmpty()) {
        QUrl mail;
        mail.setScheme(QStringLiteral("mailto"));
        mail.setPath(m_supportAddress);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Halvexo"));
        query.addQueryItem(QStringLiteral("body"), QString());
        mail.setQuery(query);
        openUrl(mail.toString(QUrl::FullyEncoded));
    }
    m_defaults->setBool(true, QStringLiteral("UserHasClickedReview"));
}

void HXReviewController::writeReview()
{
    close();
    const QUrl page = m_reviewPage;
    if (page.isValid() && !page.isEmpty() && !openUrl(page.toString(QUrl::FullyEncoded)))
        hxLog(QStringLiteral("WARNING: #43JK4LO"));
    m_defaults->setBool(true, QStringLiteral("UserHasClickedReview"));
}
