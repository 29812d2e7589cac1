#include "DDSimpleMassivePing.h"

#include "platform/Clock.h"

DDSimpleMassivePing::DDSimpleMassivePing(
    const QVariant &scanObjectID, double timeout, bool arpCacheFallback, QObject *delegate, QObject *parent)
    : QObject(parent)
    , m_scanObjectID(scanObjectID)
    , m_timeout(timeout)
    , m_arpCacheFallback(arpCacheFallback)
    , m_delegate(delegate)
{
}

DDSimpleMassivePing::~DDSimpleMassivePing() = default;

void DDSimpleMassivePing::runWithHostNames(const QVariantList &hostNames)
{
    m_hostNames = hostNames;
    m_hasRun = true;
}

void DDSimpleMassivePing::stopAllPings()
{
    m_stopped = true;
    m_stopPending = false;
}

void DDSimpleMassivePing::stopAllPingsAfterDelay()
{
    m_stopPending = true;
    Clock::singleShot(qint64(m_timeout * 1000.0), this, [this] { stopAllPings(); });
}
