#pragma once

#include "app/CrashReportDialog.h"
#include "app/CrashReporter.h"
#include "app/HXReviewController.h"
#include "app/HXWelcomeController.h"
#include "app/commands/HXNetworkToolsCommandsController.h"
#include "app/commands/RemotePowerCommands.h"

// What tests set and read of the application's parts that the application does not.
struct CrashReporterTestAccess
{
    // Where pending reports are looked for (start() sets it).
    static void setReportsFolder(CrashReporter *o, const QString &v) { o->m_reportsFolder = v; }
};

struct CrashReportDialogTestAccess
{
    static void setPrompt(CrashReportDialog *o, CrashReportDialog::Prompt v) { o->m_prompt = std::move(v); }
};

struct HXReviewControllerTestAccess
{
    static void setUrlOpener(HXReviewController *o, HXReviewController::UrlOpener v) { o->m_open = std::move(v); }
    static void setMailAvailability(HXReviewController *o, HXReviewController::MailAvailability v)
    {
        o->m_mailAvailable = std::move(v);
    }
};

struct HXWelcomeControllerTestAccess
{
    static void setNetworkAvailability(HXWelcomeController *o, HXWelcomeController::NetworkAvailability v)
    {
        o->m_networkAvailable = std::move(v);
    }
    static HXWelcomeToolbarButton *startButton(const HXWelcomeController *o) { return o->m_startButton; }
    static HXWelcomeToolbarButton *continueButton(const HXWelcomeController *o) { return o->m_continueButton; }
};

struct HXNetworkToolsCommandsControllerTestAccess
{
    // Where the send result goes (default: the main window's status bar for 2 s).
    static void setStatusReporter(HXNetworkToolsCommandsController *o, std::function<void(const QString &)> v)
    {
        o->m_reporter = std::move(v);
    }
};

struct RemotePowerCommandsTestAccess
{
    // The file of the servers' host keys; DFSSHKnownHosts::defaultFilePath() unless set.
    static void setKnownHostsFile(RemotePowerCommands *o, const QString &v) { o->m_knownHostsFile = v; }
    // How long a command may take, from opening its channel to its exit status.
    static void setCommandTimeout(RemotePowerCommands *o, double v) { o->m_commandTimeout = v; }
};
