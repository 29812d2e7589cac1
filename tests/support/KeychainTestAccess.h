#pragma once

#include "platform/Keychain.h"

// The keyring's backend and waits, as tests set them.
struct KeychainTestAccess
{
    // Installs a backend (not owned); nullptr restores the Secret Service backend.
    static void setBackendForTesting(KeychainBackend *backend) { Keychain::setBackend(backend); }
    static void setTimeLimits(std::chrono::milliseconds answer, std::chrono::milliseconds prompt)
    {
        Keychain::setTimeLimits(answer, prompt);
    }
    static std::chrono::milliseconds answerTimeLimit()
    {
        return std::chrono::milliseconds(Keychain::s_answerLimitMs.load());
    }
    static std::chrono::milliseconds promptTimeLimit()
    {
        return std::chrono::milliseconds(Keychain::s_promptLimitMs.load());
    }
};
