#pragma once

#include "net/LanIdentity.h"

// What tests read of LanIdentity that the application does not.
struct LanIdentityTestAccess
{
    static bool checkProves(const LanIdentity *c) { return c->m_checkProves; }
    static int backOffStep(const LanIdentity *c) { return c->m_step; }
    static bool isTimerArmed(const LanIdentity *c) { return c->m_timerArmed; }
    // Commands waiting on a check (the one under way, or a proof after it).
    static QList<quint64> waitingCommands(const LanIdentity *c) { return c->m_waiters + c->m_proofWaiters; }
    static const char *stateName(LanIdentity::State state)
    {
        switch (state) {
        case LanIdentity::State::NoGateway:
            return "NoGateway";
        case LanIdentity::State::Unconfirmed:
            return "Unconfirmed";
        case LanIdentity::State::Current:
            return "Current";
        case LanIdentity::State::NotCurrent:
            return "NotCurrent";
        case LanIdentity::State::Silent:
            return "Silent";
        }
        return "?";
    }
};
