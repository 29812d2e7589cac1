#include "WifiClient.h"

#include <QFileInfo>
#include <atomic>
#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

namespace {

struct InterfaceRecord
{
    QString name;
    QString ssid;
};

int collectInterface(struct nl_msg *msg, void *arg)
{
    auto *out = static_cast<QList<InterfaceRecord> *>(arg);
    struct nlattr *attrs[NL80211_ATTR_MAX + 1];
    auto *header = static_cast<struct genlmsghdr *>(nlmsg_data(nlmsg_hdr(msg)));
    if (nla_parse(attrs, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0), nullptr) < 0)
        return NL_SKIP;
    InterfaceRecord record;
    if (attrs[NL80211_ATTR_IFNAME])
        record.name = QString::fromUtf8(nla_get_string(attrs[NL80211_ATTR_IFNAME]));
    if (attrs[NL80211_ATTR_SSID])
        record.ssid = QString::fromUtf8(
            static_cast<const char *>(nla_data(attrs[NL80211_ATTR_SSID])), nla_len(attrs[NL80211_ATTR_SSID]));
    if (!record.name.isEmpty())
        out->append(record);
    return NL_SKIP;
}

// NL80211_CMD_GET_INTERFACE for one interface index, or a dump of all when index is 0.
QList<InterfaceRecord> queryInterfaces(unsigned index)
{
    QList<InterfaceRecord> records;
    struct nl_sock *sock = nl_socket_alloc();
    if (!sock)
        return records;
    struct nl_msg *msg = nullptr;
    int family = -1;
    if (genl_connect(sock) == 0 && (family = genl_ctrl_resolve(sock, "nl80211")) >= 0 && (msg = nlmsg_alloc())) {
        genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, index ? 0 : NLM_F_DUMP, NL80211_CMD_GET_INTERFACE, 0);
        if (index)
            nla_put_u32(msg, NL80211_ATTR_IFINDEX, index);
        nl_socket_modify_cb(sock, NL_CB_VALID, NL_CB_CUSTOM, collectInterface, &records);
        if (nl_send_auto(sock, msg) >= 0)
            nl_recvmsgs_default(sock);
    }
    nlmsg_free(msg);
    nl_socket_free(sock);
    return records;
}

Nl80211WifiClient &systemClient()
{
    static Nl80211WifiClient client;
    return client;
}

} // namespace

QString WifiClient::defaultInterfaceName() const
{
    const QStringList names = interfaceNames();
    return names.isEmpty() ? QString() : names.first();
}

QString WifiClient::defaultSSID() const
{
    const QString name = defaultInterfaceName();
    return name.isNull() ? QString() : ssid(name);
}

WifiClient *WifiClient::shared()
{
    WifiClient *client = s_client.load();
    return client ? client : &systemClient();
}

std::atomic<WifiClient *> WifiClient::s_client { nullptr };

bool Nl80211WifiClient::isWireless(const QString &interfaceName) const
{
    if (interfaceName.isEmpty() || interfaceName.contains(QLatin1Char('/'))
        || interfaceName.startsWith(QLatin1Char('.')))
        return false;
    const QString base = QStringLiteral("/sys/class/net/") + interfaceName;
    if (QFileInfo::exists(base + QStringLiteral("/wireless")) || QFileInfo::exists(base + QStringLiteral("/phy80211")))
        return true;
    return interfaceNames().contains(interfaceName);
}

QString Nl80211WifiClient::ssid(const QString &interfaceName) const
{
    const unsigned index = if_nametoindex(interfaceName.toLocal8Bit().constData());
    if (!index)
        return {};
    const QList<InterfaceRecord> records = queryInterfaces(index);
    return records.isEmpty() ? QString() : records.first().ssid;
}

QStringList Nl80211WifiClient::interfaceNames() const
{
    QStringList names;
    for (const InterfaceRecord &r : queryInterfaces(0))
        names << r.name;
    return names;
}
