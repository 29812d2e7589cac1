#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>

class UserDefaults;

// The review prompt: one button starts an e-mail to the maker, the other opens the review
// page; either one records that the user has answered.
class HXReviewController : public QWidget
{
    Q_OBJECT

public:
    explicit HXReviewController(UserDefaults *defaults, QWidget *parent = nullptr);

    // Opens a URL text; false when nothing could open it. Default: the desktop's handler.
    using UrlOpener = std::function<bool(const QString &url)>;
    // Whether the desktop has an application for composing e-mail.
    using MailAvailability = std::function<bool()>;
    // The maker's addresses, set at build time; a button without its address is not shown.
    void setReviewPage(const QUrl &page);
    void setSupportAddress(const QString &address);

public Q_SLOTS:
    void sendMail();
    void writeReview();

private:
    friend struct HXReviewControllerTestAccess;
    bool openUrl(const QString &url);

    UserDefaults *m_defaults;
    UrlOpener m_open;
    MailAvailability m_mailAvailable;
    QUrl m_reviewPage;
    QString m_supportAddress;
    QWidget *m_mailButton = nullptr;
    QWidget *m_reviewButton = nullptr;
};
