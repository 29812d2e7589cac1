#include "AboutWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

AboutWindowController::AboutWindowController(QObject *parent)
    : QObject(parent)
{
}

AboutWindowController::~AboutWindowController()
{
    delete m_window;
}

QString AboutWindowController::creditsHtml()
{
    return QStringLiteral("<p><b>Halvexo</b> is built with these open-source components:</p>"
                          "<ul>"
                          "<li>Qt 6 (LGPL 3)</li>"
                          "<li>SQLite (public domain)</li>"
                          "<li>libnl (LGPL 2.1)</li>"
                          "<li>libplist (LGPL 2.1)</li>"
                          "<li>libsecret and GLib (LGPL 2.1)</li>"
                          "<li>libssh2 (BSD 3-clause)</li>"
                          "<li>libcurl (curl licence)</li>"
                          "<li>libcanberra (LGPL 2.1)</li>"
                          "<li>libtiff (libtiff licence)</li>"
                          "<li>Avahi (LGPL 2.1)</li>"
                          "<li>IEEE OUI registry data (ieee-data)</li>"
                          "</ul>");
}

void AboutWindowController::showWindow()
{
    if (!m_window) {
        auto *dialog = new QDialog(nullptr, Qt::Window);
        dialog->setObjectName(QStringLiteral("AboutWindow"));
        dialog->setWindowTitle(QStringLiteral("About Halvexo"));
        auto *layout = new QVBoxLayout(dialog);
        auto *icon = new QLabel(dialog);
        icon->setPixmap(QIcon(QStringLiteral(":/icons/halvexo.svg")).pixmap(96, 96));
        icon->setAlignment(Qt::AlignCenter);
        auto *name = new QLabel(QStringLiteral("<b>Halvexo</b>"), dialog);
        name->setAlignment(Qt::AlignCenter);
        auto *version = new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(HALVEXO_VERSION)), dialog);
        version->setAlignment(Qt::AlignCenter);
        auto *site
            = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(m_website.toString().toHtmlEscaped()), dialog);
        site->setObjectName(QStringLiteral("websiteLink"));
        site->setAlignment(Qt::AlignCenter);
        site->setOpenExternalLinks(true);
        // A build without a web site shows no link.
        site->setVisible(!m_website.isEmpty());
        auto *credits = new QTextBrowser(dialog);
        credits->setObjectName(QStringLiteral("credits"));
        credits->setOpenExternalLinks(true);
        QTextDocument given;
        given.setHtml(creditsHtml());
        if (m_creditsHook) {
            QTextDocument *shown = m_creditsHook(given);
            shown->setParent(credits);
            credits->setDocument(shown);
        } else {
            credits->setDocument(given.clone(credits));
        }
        layout->addWidget(icon);
        layout->addWidget(name);
        layout->addWidget(version);
        layout->addWidget(site);
        layout->addWidget(credits, 1);
        dialog->resize(420, 460);
        m_window = dialog;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
