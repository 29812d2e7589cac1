#include "CrashReportDialog.h"

#include "platform/UserDefaults.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CrashReportDialog::CrashReportDialog(UserDefaults *defaults, const QUrl &helpLink)
    : m_defaults(defaults)
    , m_helpLink(helpLink)
{
}

QString CrashReportDialog::userName() const
{
    return m_defaults->stringForKey(QStringLiteral("CrashUserName"));
}
QString CrashReportDialog::emailAddress() const
{
    return m_defaults->stringForKey(QStringLiteral("CrashEmailAddress"));
}

bool CrashReportDialog::confirm(const QStringList &reports)
{
    const Answer answer = m_prompt ? m_prompt(*this, reports) : runDialog(reports);
    if (!answer.keep) {
        m_description.reset();
        return false;
    }
    if (answer.userName != userName())
        m_defaults->setString(answer.userName, QStringLiteral("CrashUserName"));
    if (answer.emailAddress != emailAddress())
        m_defaults->setString(answer.emailAddress, QStringLiteral("CrashEmailAddress"));
    // The description goes into the report as typed; the sender travels with the report.
    if (answer.description.trimmed().isEmpty())
        m_description.reset();
    else
        m_description = answer.description;
    return true;
}

CrashReportDialog::Answer CrashReportDialog::runDialog(const QStringList &reports) const
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Halvexo quit unexpectedly"));
    auto *layout = new QVBoxLayout(&dialog);
    const QString folder = reports.isEmpty() ? QString() : QFileInfo(reports.first()).absolutePath();
    auto *text = new QLabel(
        QStringLiteral("Halvexo quit unexpectedly the last time it was used. A crash report was written on this "
                       "computer; nothing is sent anywhere. Keep it (in \"%1/Kept\") to attach it to a "
                       "bug report, and describe what you were doing if you like.%2")
            .arg(folder.toHtmlEscaped(),
                m_helpLink.isEmpty()
                    ? QString()
                    : QStringLiteral(" <a href=\"%1\">Privacy</a>").arg(m_helpLink.toString().toHtmlEscaped())),
        &dialog);
    text->setWordWrap(true);
    text->setOpenExternalLinks(true);
    auto *description = new QPlainTextEdit(&dialog);
    description->setPlaceholderText(QStringLiteral("What were you doing when Halvexo quit?"));
    auto *form = new QFormLayout;
    auto *name = new QLineEdit(userName(), &dialog);
    auto *mail = new QLineEdit(emailAddress(), &dialog);
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("E-mail:"), mail);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Keep Report"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Discard"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(text);
    layout->addWidget(description);
    layout->addLayout(form);
    layout->addWidget(buttons);
    Answer answer;
    answer.keep = dialog.exec() == QDialog::Accepted;
    answer.description = description->toPlainText();
    answer.userName = name->text();
    answer.emailAddress = mail->text();
    return answer;
}
