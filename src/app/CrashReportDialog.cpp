#include "CrashReportDialog.h"

#include "platform/UserDefaults.h"
#include "ui/widgets/Alert.h"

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

CrashReporter::Decision CrashReportDialog::confirm(const QStringList &reports)
{
    const Answer answer = m_prompt ? m_prompt(*this, reports) : runDialog(reports);
    if (answer.decision != CrashReporter::Decision::Keep) {
        m_description.reset();
        return answer.decision;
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
    return CrashReporter::Decision::Keep;
}

namespace {

enum PromptResult { Later = QDialog::Rejected, Keep = QDialog::Accepted, Discard };

// The prompt: its buttons decide; Escape and the close box leave the decision for later, and
// ask first once something has been typed.
class CrashPrompt : public QDialog
{
public:
    std::function<bool()> hasTyped;

    void reject() override
    {
        if (!hasTyped || !hasTyped()) {
            done(Later);
            return;
        }
        AlertRequest question;
        question.style = AlertRequest::Warning;
        question.message = QStringLiteral("Do you want to keep the crash report with what you typed?");
        question.informativeText
            = QStringLiteral("If you discard it, the report and what you typed are deleted.");
        question.buttons = { QStringLiteral("Keep Report"), QStringLiteral("Discard"), QStringLiteral("Cancel") };
        question.parent = this;
        switch (Alert::run(question)) {
        case 0:
            done(Keep);
            break;
        case 1:
            done(Discard);
            break;
        default:
            break; // back to the prompt, with the text as it was
        }
    }
};

} // namespace

CrashReportDialog::Answer CrashReportDialog::runDialog(const QStringList &reports) const
{
    CrashPrompt dialog;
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
    description->setObjectName(QStringLiteral("crashDescription"));
    description->setPlaceholderText(QStringLiteral("What were you doing when Halvexo quit?"));
    auto *form = new QFormLayout;
    auto *name = new QLineEdit(userName(), &dialog);
    name->setObjectName(QStringLiteral("crashUserName"));
    auto *mail = new QLineEdit(emailAddress(), &dialog);
    mail->setObjectName(QStringLiteral("crashEmailAddress"));
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("E-mail:"), mail);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *keep = buttons->addButton(QStringLiteral("Keep Report"), QDialogButtonBox::AcceptRole);
    keep->setObjectName(QStringLiteral("keepReportButton"));
    QPushButton *discard = buttons->addButton(QStringLiteral("Discard"), QDialogButtonBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discardReportButton"));
    QObject::connect(keep, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(Keep); });
    QObject::connect(discard, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(Discard); });
    const QString nameBefore = name->text();
    const QString mailBefore = mail->text();
    dialog.hasTyped = [=] {
        return !description->toPlainText().trimmed().isEmpty() || name->text() != nameBefore
            || mail->text() != mailBefore;
    };
    layout->addWidget(text);
    layout->addWidget(description);
    layout->addLayout(form);
    layout->addWidget(buttons);
    Answer answer;
    switch (dialog.exec()) {
    case Keep:
        answer.decision = CrashReporter::Decision::Keep;
        break;
    case Discard:
        answer.decision = CrashReporter::Decision::Discard;
        break;
    default:
        answer.decision = CrashReporter::Decision::Later;
        break;
    }
    answer.description = description->toPlainText();
    answer.userName = name->text();
    answer.emailAddress = mail->text();
    return answer;
}
