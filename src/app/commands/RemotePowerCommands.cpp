#include "RemotePowerCommands.h"

#include "engine/HXScanController.h"
#include "model/Localization.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "platform/AddressSyntax.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/ssh/DFSSHKnownHosts.h"
#include "platform/ssh/DFSSHOperator.h"
#include "platform/ssh/DFSSHServer.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/widgets/Alert.h"

#include <QCoreApplication>

namespace {

const QString kSSH = QStringLiteral("SSH");

void showHostKeyAlert(const DFSSHHostKeyCheck &check)
{
    AlertRequest request;
    request.style = AlertRequest::Critical;
    request.message = hxFormat(hxLocalized("The host key of %@ has changed."), { check.hostSpec });
    request.informativeText = check.message;
    Alert::run(request);
}

} // namespace

QString RemotePowerCommands::commandLineForTag(int tag)
{
    switch (tag) {
    case sleepTag:
        return QStringLiteral("osascript -e 'tell application \"System Events\" to sleep'");
    case restartTag:
        return QStringLiteral("osascript -e 'tell application \"System Events\" to restart'");
    case shutDownTag:
        return QStringLiteral("osascript -e 'tell application \"System Events\" to shut down'");
    default:
        return {};
    }
}

RemotePowerCommands::RemotePowerCommands(OperationQueue *backgroundQueue, Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_queue(backgroundQueue)
    , m_collaborators(std::move(collaborators))
    , m_knownHostsFile(DFSSHKnownHosts::defaultFilePath())
{
    Collaborators &c = m_collaborators;
    if (!c.showToolCommandStatus) {
        c.showToolCommandStatus = [](const QString &message, double duration) {
            if (HXStatusbarViewController *statusbar
                = HXViewControllerManager::sharedInstance()->statusbarViewController())
                statusbar->showToolCommandStatus(message, duration);
        };
    }
    if (!c.startScanAfterDelay) {
        c.startScanAfterDelay = [](const PingTargetList &hosts, const ObjectID &scan, double delay) {
            HXScanController::sharedInstance()->startScanAfterDelay(hosts, scan, delay);
        };
    }
    if (!c.showHostKeyRefused)
        c.showHostKeyRefused = &showHostKeyAlert;
}

void RemotePowerCommands::sendSSHCommand(const QString &commandLine, const QList<Device *> &hosts)
{
    const auto alert = [](const std::function<void(const QString &, HostSettingField)> &show,
                           HostSettingField missing) {
        if (show)
            show(kSSH, missing);
    };
    for (Device *host : hosts) {
        const QString user = host->sshUsername();
        const QVariant sendViaIPOrDomain = host->sendViaIPOrDomain();
        const QString key = host->sshPasswordKeychainKey();
        // Whether a password is kept is known without reading it; it is read on the
        // keychain's thread once the command is to be sent.
        const bool noPassword = key.isEmpty() || Keychain::stored(key) == Keychain::Stored::No;
        const QString ip = host->ip();
        const QVariant port = host->value(QStringLiteral("sshPort"));
        const HostSettingField missing = user.isEmpty() ? HostSettingField::SSHUsername
            : port.isNull()                             ? HostSettingField::SSHPort
            : noPassword                                ? HostSettingField::SSHPassword
            : !sendViaIPOrDomain.isValid()              ? HostSettingField::SendViaIPOrDomain
                                                        : HostSettingField::None;
        if (missing != HostSettingField::None || ip.isEmpty()) {
            alert(m_collaborators.showConnectionSetupAlert, missing);
            return;
        }

        Scan *scan = host->scan();
        const QString address = scan ? scan->ipOrDomain().toString() : QString();
        if (sendViaIPOrDomain.toBool()) {
            // Only an address or a domain name reaches ssh; the field says what is wrong.
            if (!AddressSyntax::isPublicAddress(address)) {
                alert(m_collaborators.showConnectionSetupAlert, HostSettingField::ScanIPOrDomain);
                return;
            }
            sendWithKeptPassword(commandLine, address, user, key, port.toInt());
            continue;
        }

        const PingTargetList targets = host->pingDictionary();
        const ObjectID scanId
            = m_collaborators.selectedScanObjectId ? m_collaborators.selectedScanObjectId() : ObjectID();
        if (!host->isScannable() || targets.isEmpty() || scanId.isNull()) {
            // Without a public address the scan needs one; with one, the host is to use it.
            alert(m_collaborators.showNotInCurrentNetworkAlert,
                address.isEmpty() ? HostSettingField::ScanIPOrDomain : HostSettingField::SendViaIPOrDomain);
            return;
        }
        sendWithKeptPassword(commandLine, ip, user, key, port.toInt());
        m_collaborators.startScanAfterDelay(targets, scanId, followUpPingDelay);
    }
}

void RemotePowerCommands::sendWithKeptPassword(
    const QString &commandLine, const QString &ipAddress, const QString &username, const QString &key, int sshPort)
{
    Keychain::passwordAsync(key, this, [=, this](const Keychain::Result &password) {
        if (password.ok()) {
            sendAppleScriptOverSSH(commandLine, ipAddress, username, password.password, sshPort);
            return;
        }
        hxLog(QStringLiteral("The SSH password for %1 could not be read from the keyring: %2")
                  .arg(ipAddress, password.errorMessage));
        const QString login = username + QStringLiteral(" at ") + ipAddress;
        const QString reason = password.status == Keychain::Status::NotFound
            ? hxFormat(hxLocalized("The keyring holds no password for %@."), { login })
            : hxFormat(
                hxLocalized("The keyring did not give the password for %@: %@"), { login, password.errorMessage });
        // Stays with its reason, as the failures of the command itself do.
        if (m_collaborators.showToolCommandStatus)
            m_collaborators.showToolCommandStatus(
                hxLocalized("Failed sending SSH command.") + QLatin1Char(' ') + reason, 0.0);
    });
}

void RemotePowerCommands::sendAppleScriptOverSSH(
    const QString &commandLine, const QString &ipAddress, const QString &username, const QString &password, int sshPort)
{
    const QString knownHostsFile = m_knownHostsFile;
    const DFSSHConnector::Deadlines deadlines = m_deadlines;
    const double timeout = m_commandTimeout;
    const auto showStatus = m_collaborators.showToolCommandStatus;
    const auto showHostKeyRefused = m_collaborators.showHostKeyRefused;
    m_queue->addOperation([=] {
        DFSSHServer server;
        server.setSSHHost(ipAddress, sshPort, username, QString(), QString(), password);
        DFSSHConnector connector(knownHostsFile);
        connector.setDeadlines(deadlines);
        const bool noSession = connector.connect(server, DFSSHConnectionType::automatic());
        // The exit status decides: output alone (or none) proves nothing.
        bool failed = true;
        const DFSSHHostKeyCheck check = server.hostKeyCheck();
        QString reason;
        if (!noSession && server.connectionStatus()) {
            const DFSSHCommandResult result = DFSSHOperator::runCommand(commandLine, server, timeout);
            failed = !result.succeeded();
            if (failed && !result.exited) {
                hxLog(QStringLiteral("The SSH command on %1 did not report its end in time").arg(ipAddress));
                reason = hxFormat(hxLocalized("%@ did not report the command's end in time."), { ipAddress });
            } else if (failed) {
                hxLog(
                    QStringLiteral("The SSH command on %1 ended with status %2").arg(ipAddress).arg(result.exitStatus));
                reason = result.exitStatus == 127
                    ? hxFormat(hxLocalized("%@ does not have the command."), { ipAddress })
                    : hxFormat(hxLocalized("The command on %@ ended with status %@."),
                        { ipAddress, QString::number(result.exitStatus) });
            }
        } else if (check.outcome == DFSSHHostKeyCheck::Outcome::Changed) {
            reason = hxFormat(hxLocalized("The host key of %@ has changed."), { check.hostSpec });
        } else if (check.outcome == DFSSHHostKeyCheck::Outcome::Failed) {
            reason = hxLocalized("The host key could not be checked.");
        } else if (noSession) {
            reason
                = hxFormat(hxLocalized("Could not connect to %@ on port %@."), { ipAddress, QString::number(sshPort) });
        } else {
            reason = hxFormat(hxLocalized("%@ refused the user name or password."), { ipAddress });
        }
        connector.closeSSH(server);

        MainThread::post([=] {
            if (showStatus && failed) {
                // The failure stays, with its reason, until the user dismisses it or another
                // message takes its place.
                showStatus(hxLocalized("Failed sending SSH command.") + QLatin1Char(' ') + reason, 0.0);
            } else if (showStatus) {
                showStatus(hxLocalized("SSH command has been sent successfully"), statusDuration);
                // A key trusted for the first time is told after the outcome (the status bar shows
                // one message at a time); the full account is in the log.
                QString note;
                if (check.outcome == DFSSHHostKeyCheck::Outcome::TrustedOnFirstUse)
                    note = hxFormat(hxLocalized("New host key %@"), { check.fingerprint });
                if (!note.isEmpty()) {
                    Clock::singleShot(qint64((statusDuration + 0.5) * 1000), QCoreApplication::instance(),
                        [showStatus, note] { showStatus(note, hostKeyNoteDuration); });
                }
            }
            if (check.outcome == DFSSHHostKeyCheck::Outcome::Changed && showHostKeyRefused)
                showHostKeyRefused(check);
        });
    });
}
