// NetBIOS node status responses: any datagram gives one of the three readings, a found name is
// non-empty, capped, free of control characters and of blanks at its ends, and nothing else is
// reported with it.
#include "net/lookup/NetBiosStatus.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool clean(const QString &text)
{
    if (text.isEmpty() || text.size() > 63 || text.front().isSpace() || text.back().isSpace())
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const NetBiosStatus status
        = NetBiosStatus::parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    switch (status.kind) {
    case NetBiosStatus::Kind::Found:
        if (!clean(status.serverName) || (status.workgroup && !clean(*status.workgroup)))
            std::abort();
        break;
    case NetBiosStatus::Kind::NoName:
    case NetBiosStatus::Kind::NotUnderstood:
        if (!status.serverName.isEmpty() || status.workgroup)
            std::abort();
        break;
    }
    return 0;
}
