#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QTextDocument;

// The about window: icon, name, version, the product's web page and the credits.
class AboutWindowController : public QObject
{
    Q_OBJECT

public:
    explicit AboutWindowController(QObject *parent = nullptr);
    ~AboutWindowController() override;

    void setAppWebsiteUrl(const QUrl &url) { m_website = url; }

    // Gives the credits to show for the given ones (the delegate's hook); none: unchanged.
    using CreditsHook = std::function<QTextDocument *(const QTextDocument &credits)>;
    void setCreditsHook(CreditsHook hook) { m_creditsHook = std::move(hook); }

    // The credits as written (open-source components and their licences).
    static QString creditsHtml();

    void showWindow();
    QDialog *window() const { return m_window; }

private:
    QUrl m_website;
    CreditsHook m_creditsHook;
    QPointer<QDialog> m_window;
};
