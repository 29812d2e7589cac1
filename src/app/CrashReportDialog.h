#pragma once

#include "CrashReporter.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class UserDefaults;

// Asks the user, after a crash, whether the reports left behind are kept, and takes a
// description of what happened. Escape and the close box decide nothing: the reports wait for
// the next start, and once the user has typed something they ask first. The sender's name and address come from the defaults
// "CrashUserName" and "CrashEmailAddress"; the user's changes to them are stored there.
class CrashReportDialog
{
public:
    CrashReportDialog(UserDefaults *defaults, const QUrl &helpLink);

    // The user's answer to one prompt.
    struct Answer
    {
        CrashReporter::Decision decision = CrashReporter::Decision::Later;
        QString description;
        QString userName;
        QString emailAddress;
    };
    // Tests: answers the prompt instead of the dialog.
    using Prompt = std::function<Answer(const CrashReportDialog &dialog, const QStringList &reports)>;

    // The crash reporter's confirmation handler.
    CrashReporter::Decision confirm(const QStringList &reports);

    std::optional<QString> userProvidedDescription() const { return m_description; }
    void setUserProvidedDescription(std::optional<QString> text) { m_description = std::move(text); }
    QString userName() const;
    QString emailAddress() const;
    QUrl helpLink() const { return m_helpLink; }

private:
    friend struct CrashReportDialogTestAccess;
    Answer runDialog(const QStringList &reports) const;

    UserDefaults *m_defaults;
    QUrl m_helpLink;
    Prompt m_prompt;
    std::optional<QString> m_description;
};
