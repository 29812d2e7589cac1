#pragma once

#include "FixtureProcess.h"

#include <QString>
#include <QTemporaryDir>

// OpenSSH's sshd on 127.0.0.1 for one test process: its own configuration, host key and
// port, and a system user of its own with a random password and an ed25519 client key
// (encrypted with the same password). Password, keyboard-interactive (PAM) and public-key
// logins are enabled. Needs root (the user is created with useradd and removed with userdel).
class SshdFixture
{
public:
    SshdFixture();
    ~SshdFixture();
    SshdFixture(const SshdFixture &) = delete;
    SshdFixture &operator=(const SshdFixture &) = delete;

    // Empty when sshd runs; otherwise why not.
    QString start();
    // Stops sshd and starts it again with a new host key of that type ("ed25519", "ecdsa").
    QString restartWithNewHostKey(const QString &type = QStringLiteral("ed25519"));
    // Stops sshd and starts it again, same host key, listening on that port of 127.0.0.1.
    QString restartOnPort(int port);
    void stop();

    // Root is needed for the test user; callers skip without it.
    static bool canRun();

    QString user() const { return m_user; }
    QString password() const { return m_password; }
    int port() const { return m_port; }
    QString directory() const { return m_dir.path(); }
    // A folder the test user may write to.
    QString sharedDirectory() const { return m_dir.path() + QStringLiteral("/shared"); }
    QString clientKey() const { return m_dir.path() + QStringLiteral("/client_ed25519"); }
    QString clientPublicKey() const { return clientKey() + QStringLiteral(".pub"); }
    // "SHA256:..." of the current host key, as ssh-keygen prints it.
    QString hostKeyFingerprint() const { return m_fingerprint; }
    // sshd's log since it started or since clearLog().
    QString log() const { return m_sshd.output().mid(m_logStart); }
    void clearLog() { m_logStart = m_sshd.output().size(); }

private:
    QString makeHostKey(const QString &type);
    QString launch();

    QTemporaryDir m_dir;
    FixtureProcess m_sshd;
    QString m_user;
    QString m_password;
    int m_port = 0;
    QString m_hostKey;
    QString m_fingerprint;
    bool m_userCreated = false;
    int m_generation = 0;
    qsizetype m_logStart = 0;
};
