#include "LanIdentity.h"

#include <QStringList>
#include <algorithm>
#include <tuple>
#include <utility>

namespace {

bool holdsMac(LanIdentity::Entry entry, const QString &mac)
{
    return !mac.isEmpty() && entry != LanIdentity::Entry::Failed && entry != LanIdentity::Entry::Gone;
}

} // namespace

// What observers of the interface see change: announced once per event.
class LanIdentityWatch
{
public:
    explicit LanIdentityWatch(LanIdentity &machine, LanIdentity::Effects &effects)
        : m_machine(machine)
        , m_effects(effects)
        , m_before(seen())
    {
    }
    ~LanIdentityWatch()
    {
        if (seen() != m_before)
            m_effects.announce = true;
    }

private:
    using Seen = std::tuple<LanIdentity::State, QString, bool, bool, bool, QString>;
    Seen seen() const
    {
        return { m_machine.state(), m_machine.mac(), m_machine.isEntryGone(),
            m_machine.check() == LanIdentity::Check::ForCommand, m_machine.checkDecidesNetwork(),
            m_machine.link().gateway };
    }
    LanIdentity &m_machine;
    LanIdentity::Effects &m_effects;
    Seen m_before;
};

QString LanIdentity::Link::text() const
{
    if (!up)
        return QString();
    return QStringList { QString::number(carrierChanges), host, mask, gateway, ssid }.join(QLatin1Char('/'));
}

void LanIdentity::setPolicy(
    std::function<bool()> wanted, std::function<bool(const QString &, const QString &)> otherKnown)
{
    m_wanted = std::move(wanted);
    m_otherKnown = std::move(otherKnown);
    m_effects.reconsiderSoon = true;
}

bool LanIdentity::otherNetworkKnown() const
{
    return m_otherKnown && m_link.hasGateway() && m_otherKnown(m_link.gateway, m_mac);
}

bool LanIdentity::automaticCheckWanted() const
{
    if (!m_wanted || !m_wanted() || !m_link.hasGateway())
        return false;
    return needsCheck() || (m_state == State::NotCurrent && otherNetworkKnown());
}

void LanIdentity::setLink(const Link &link, const QString &recalledMac)
{
    if (link == m_link)
        return;
    LanIdentityWatch watch(*this, m_effects);
    const Link old = std::exchange(m_link, link);
    m_effects.reconsiderSoon = true;
    // A check under way was made for another link, even should this one come back.
    if (m_check != Check::Idle)
        m_checkLink.carrierChanges = kLinkLeft;
    // Another gateway address has an entry of its own: the next report of it is news.
    if (old.gateway != link.gateway) {
        m_entry = Entry::Gone;
        m_entryMac = QString();
    }
    setStep(0);
    if (!link.hasGateway()) {
        // Down, the MAC is kept for the same addresses; without a gateway nothing is.
        setState(State::NoGateway, link.gateway.isEmpty() ? QString() : m_mac);
        return;
    }
    // The same addresses keep the MAC (to be checked); other addresses take what an earlier
    // run learnt for them.
    const bool sameAddresses = old.host == link.host && old.gateway == link.gateway;
    setState(State::Unconfirmed, sameAddresses ? m_mac : recalledMac);
}

void LanIdentity::setEntry(Entry entry, const QString &mac)
{
    const QString lower = mac.isEmpty() ? QString() : mac.toLower();
    // Only a change of the entry tells something: one reported again unchanged is outlived by a
    // check's answer since, and one kept across a change of the link is no sign of this link.
    if (entry == m_entry && lower == m_entryMac)
        return;
    m_entry = entry;
    m_entryMac = lower;
    if (!m_link.hasGateway())
        return;
    LanIdentityWatch watch(*this, m_effects);
    m_effects.reconsiderSoon = true;
    if (holdsMac(entry, lower)) {
        if ((!m_mac.isEmpty() && lower != m_mac) || m_state == State::Silent)
            setStep(0);
        setState(entry == Entry::Reachable ? State::Current : State::NotCurrent, lower);
        m_effects.rememberMac = true;
        // The kernel confirmed another MAC since the check began (its broadcast answered): that
        // answers the commands waiting on the check, which goes on as the machine's own.
        if (m_check != Check::Idle && entry == Entry::Reachable && lower != m_checkStartMac && m_checkLink == m_link) {
            m_effects.answerNow << std::exchange(m_waiters, {}) << std::exchange(m_proofWaiters, {});
            m_check = Check::Automatic;
        }
        return;
    }
    if (m_state == State::Current)
        setState(State::NotCurrent, m_mac);
}

quint64 LanIdentity::ask(Want want, bool entryCurrentNow)
{
    LanIdentityWatch watch(*this, m_effects);
    const quint64 id = ++m_nextId;
    bool needed = false;
    if (m_link.hasGateway()) {
        switch (want) {
        case Want::IfUnconfirmed:
            needed = mayHaveChanged();
            break;
        case Want::BeforeRun:
            needed = mayHaveChanged() || !entryCurrentNow;
            break;
        case Want::Always:
        case Want::Prove:
            needed = true;
            break;
        }
    }
    if (m_check == Check::Idle) {
        if (!needed) {
            m_effects.answerSoon << id;
            return id;
        }
        m_waiters << id;
        startCheck(Check::ForCommand, want == Want::Prove);
        return id;
    }
    // A proof asked during a plain check follows it; anything else shares it.
    if (want == Want::Prove && !m_checkProves)
        m_proofWaiters << id;
    else
        m_waiters << id;
    m_check = Check::ForCommand;
    return id;
}

void LanIdentity::checkEnded(quint64 checkId, const QString &answeredMac)
{
    if (m_check == Check::Idle || checkId != m_checkId)
        return;
    LanIdentityWatch watch(*this, m_effects);
    const Check kind = std::exchange(m_check, Check::Idle);
    const bool proved = std::exchange(m_checkProves, false);
    m_checkDecides = false;
    QList<quint64> waiters = std::exchange(m_waiters, {});
    m_effects.reconsiderSoon = true;
    if (m_checkLink == m_link && m_link.hasGateway()) {
        const QString mac = answeredMac.isEmpty() ? QString() : answeredMac.toLower();
        if (!mac.isEmpty()) {
            if (mac != m_mac)
                setStep(0);
            setState(State::Current, mac);
            m_effects.rememberMac = true;
            if (kind == Check::Automatic)
                setStep(std::min(m_step + 1, kBackOffSteps - 1));
        } else {
            setState(State::Silent, QString());
            m_effects.forgetMac = true;
            // A command's check is refused now: the gateway is tried again soon.
            setStep(kind == Check::Automatic ? std::min(m_step + 1, kBackOffSteps - 1) : 1);
        }
    } else if (m_link.hasGateway() && !waiters.isEmpty()) {
        // Made for a link that has changed since: its commands are asked on this one.
        m_waiters = std::exchange(waiters, {});
        startCheck(Check::ForCommand, proved);
    }
    m_effects.answerNow << waiters;
    if (m_check == Check::Idle && !m_proofWaiters.isEmpty()) {
        m_waiters = std::exchange(m_proofWaiters, {});
        startCheck(Check::ForCommand, true);
    }
}

void LanIdentity::timerFired()
{
    if (!m_timerArmed)
        return;
    LanIdentityWatch watch(*this, m_effects);
    m_timerArmed = false;
    if (m_check == Check::Idle && automaticCheckWanted())
        startCheck(Check::Automatic, false);
}

void LanIdentity::reconsider()
{
    LanIdentityWatch watch(*this, m_effects);
    if (!automaticCheckWanted()) {
        cancelTimer();
        return;
    }
    if (m_check != Check::Idle || m_timerArmed)
        return;
    const int wait = kBackOffMs[m_step];
    if (wait == 0) {
        startCheck(Check::Automatic, false);
        return;
    }
    m_timerArmed = true;
    m_timerArmedMs = wait;
    m_effects.timerMs = wait;
}

LanIdentity::Effects LanIdentity::takeEffects()
{
    return std::exchange(m_effects, {});
}

void LanIdentity::setState(State state, const QString &mac)
{
    m_state = state;
    m_mac = state == State::Silent || mac.isEmpty() ? QString() : mac;
}

void LanIdentity::startCheck(Check kind, bool prove)
{
    cancelTimer();
    m_check = kind;
    m_checkProves = prove;
    m_checkLink = m_link;
    m_checkId = ++m_nextId;
    m_checkDecides = m_state == State::Unconfirmed && !m_mac.isEmpty();
    m_checkStartMac = m_mac;
    m_effects.startCheck = true;
    m_effects.prove = prove;
}

void LanIdentity::setStep(int step)
{
    if (step == m_step)
        return;
    m_step = step;
    cancelTimer();
    m_effects.reconsiderSoon = true;
}

void LanIdentity::cancelTimer()
{
    if (!m_timerArmed)
        return;
    m_timerArmed = false;
    m_effects.timerMs = -1;
}
