#pragma once

#include <QString>

// The outcome of comparing a server's host key with the known hosts.
struct DFSSHHostKeyCheck
{
    enum class Outcome {
        NotChecked,
        Known, // the key on record
        TrustedOnFirstUse, // nothing on record for the server: the key was recorded
        Changed, // another key is on record: refused
        Failed, // no key, or the known-hosts file could not be read or written: refused
    };
    Outcome outcome = Outcome::NotChecked;
    QString hostSpec; // "host" or "[host]:port", as in the known-hosts file
    QString keyType; // "ssh-ed25519", ...
    QString fingerprint; // of the offered key, "SHA256:..."
    QString knownFingerprint; // Changed: of the key on record
    QString message; // for the user, TrustedOnFirstUse, Changed and Failed

    bool accepted() const { return outcome == Outcome::Known || outcome == Outcome::TrustedOnFirstUse; }
};
