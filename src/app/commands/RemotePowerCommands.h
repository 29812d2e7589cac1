#pragma once

#include "model/entities/PingTarget.h"
#include "model/store/ObjectID.h"
#include "platform/Keychain.h"
#include "platform/ssh/DFSSHConnector.h"
#include "platform/ssh/DFSSHHostKeyCheck.h"
#include "ui/inspector/HostSettingField.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class Device;
class OperationQueue;

// Puts remote Macs to sleep, restarts or shuts them down: one AppleScript command line per
// host, run over SSH with the user name, port and password of the host's settings on the
// commands' background queue. Each outcome is shown for a moment in the status bar; a host
// reached in the current network is pinged again 8 s after its command was queued.
class RemotePowerCommands : public QObject
{
    Q_OBJECT

public:
    // What the commands need of the rest of the application. Every member is called on the
    // main thread; the ones left empty do nothing, except those with a default below.
    struct Collaborators
    {
        // The alerts, with the setting the user is led to.
        std::function<void(const QString &service, HostSettingField missing)> showConnectionSetupAlert;
        std::function<void(const QString &service, HostSettingField missing)> showNotInCurrentNetworkAlert;
        // Default: the status bar controller of the view-controller registry, when there is one.
        // A failure comes with its reason and a duration of 0: it stays until dismissed.
        std::function<void(const QString &message, double duration)> showToolCommandStatus;
        // Default: HXScanController::sharedInstance()->startScanAfterDelay.
        std::function<void(const PingTargetList &hosts, const ObjectID &scanObjectId, double delay)>
            startScanAfterDelay;
        // The identifier of the scan selected in the sidebar; null when none (or a folder) is.
        std::function<ObjectID()> selectedScanObjectId;
        // A server whose host key differs from the one on record. Default: a warning alert.
        std::function<void(const DFSSHHostKeyCheck &check)> showHostKeyRefused;
    };

    static constexpr int sleepTag = 21;
    static constexpr int restartTag = 22;
    static constexpr int shutDownTag = 23;
    // The command line of the host menu's tag (21, 22, 23), or a null text.
    static QString commandLineForTag(int tag);

    // The queue runs the commands (at most 3 at once in the application); it must outlive
    // the operations this object queues.
    RemotePowerCommands(OperationQueue *backgroundQueue, Collaborators collaborators, QObject *parent = nullptr);

    // Checks each host's SSH settings in order and queues its command; the first host that
    // cannot be reached ends the command with an alert. Main thread.
    void sendSSHCommand(const QString &commandLine, const QList<Device *> &hosts);
    // Queues one command and returns at once; the status bar shows its outcome.
    void sendAppleScriptOverSSH(const QString &commandLine, const QString &ipAddress, const QString &username,
        const QString &password, int sshPort);

    static constexpr double followUpPingDelay = 8.0;
    static constexpr double statusDuration = 2.0;
    // The note of a host key trusted on first use follows the outcome's message.
    static constexpr double hostKeyNoteDuration = 5.0;

private:
    friend struct RemotePowerCommandsTestAccess;
    // Reads the password kept under key off the main thread, then queues the command.
    void sendWithKeptPassword(
        const QString &commandLine, const QString &ipAddress, const QString &username, const QString &key, int sshPort);

    OperationQueue *m_queue;
    Collaborators m_collaborators;
    QString m_knownHostsFile;
    DFSSHConnector::Deadlines m_deadlines;
    double m_commandTimeout = 5.0;
};
