#include "HostListColumns.h"

#include "model/HXImportController.h"
#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/ObjectListModel.h"
#include "ui/widgets/ValueTransformers.h"

#include <QApplication>
#include <QLocale>
#include <algorithm>

namespace hostlist {

namespace {
// Rows whose newest pings or records a cell reads with its own: more than a window shows at once.
constexpr qsizetype kPage = 128;
} // namespace

const QList<Column> &columns()
{
    using K = Column::Kind;
    static const QList<Column> table = {
        { "Status", "statusImage", "statusImageName", "TableColumnStatus", false, K::Image, 28 },
        { "Image", "image", "imageName", "TableColumnImage", false, K::Image, 28 },
        { "Name", "name", "name", "TableColumnName", true, K::Text, 200 },
        { "IP", "ip", "ip", QString(), true, K::Text, 120 },
        { "MAC", "macFormatted", "mac", "TableColumnMAC", true, K::Text, 140 },
        { "Ping", "pingTime", "pingTime", "TableColumnPing", true, K::ResponseTime, 70 },
        { "Open Ports", "portListText", "portListText", "TableColumnOpenPorts", true, K::Text, 180 },
        { "Scan", "scan.name", "scan.name", "TableColumnScan", false, K::Text, 140 },
        { "DNS Name", "dnsListText", "dnsListText", "TableColumnDNSName", true, K::Text, 180 },
        { "mDNS Name", "bonjourName", "bonjourName", "TableColumnmDNSName", true, K::Text, 160 },
        { "NetBIOS Name", "netbiosName", "netbiosName", "TableColumnNetBIOSName", true, K::Text, 130 },
        { "Vendor", "vendor", "vendor", "TableColumnVendor", true, K::Text, 160 },
        { "Identifier", "modelID", "modelID", "TableColumnIdentifier", true, K::Text, 120 },
        { "Type", "type", "type", "TableColumnType", true, K::Text, 120 },
        { "First Activity", "firstActivity", "firstActivity", "TableColumnFirstActivity", true, K::Date, 150 },
        { "Last Activity", "lastActivity", "lastActivity", "TableColumnLastActivity", true, K::Date, 150 },
        { "Monitor", "willBeMonitored", "willBeMonitored", "TableColumnMonitor", false, K::Check, 60 },
        { "Favorite", "isFavorite", "isFavorite", "TableColumnFavorite", false, K::Check, 60 },
        { "Comment", "comment", "comment", "TableColumnComment", true, K::Text, 180 },
        { "IPv6", "ipv6ListText", "ipv6ListText", "TableColumnIPv6", true, K::Text, 220 },
    };
    return table;
}

int columnIndex(const QString &identifier)
{
    const QList<Column> &all = columns();
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i).identifier == identifier)
            return i;
    return -1;
}

int columnForSortKey(const QString &key)
{
    const QList<Column> &all = columns();
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i).sortKey == key)
            return i;
    return -1;
}

SortDescriptor sortDescriptorForColumn(int column, bool ascending)
{
    const Column &c = columns().at(column);
    SortDescriptor d;
    d.keyPath = c.sortKey;
    d.ascending = ascending;
    // Addresses compare by their numbers; other texts without case.
    if (c.sortKey == QLatin1String("ip"))
        d.comparison = SortDescriptor::LocalizedStandard;
    else if (c.kind == Column::Text)
        d.comparison = SortDescriptor::CaseInsensitive;
    return d;
}

void installColumns(HXArrayController *hosts)
{
    ObjectListModel *model = hosts->contentModel();
    QList<ObjectListModel::Column> list;
    for (const Column &c : columns())
        // The image columns speak for themselves; their names are in the header's menu.
        list << ObjectListModel::Column { c.keyPath,
            c.kind == Column::Image ? QString() : QApplication::translate("HostList", c.identifier.toUtf8()) };
    model->setColumns(list);
    // A cell that shows a ping, a vendor or a list of records reads them for the page of hosts
    // around its own at once, so the table never asks the store host by host nor for every host.
    model->setDataFunction([model](ManagedObject *object, int column, int role) {
        auto *host = qobject_cast<Device *>(object);
        if (host && (role == Qt::DisplayRole || role == Qt::DecorationRole)
            && !HXImportController::sharedInstance()->isDoingAnImport()) {
            const QString &key = columns().value(column).sortKey;
            // The page of rows around this one: those the table shows next to it.
            const auto page = [&] {
                const QList<ManagedObject *> &objects = model->objects();
                const qsizetype row = std::max<qsizetype>(0, objects.indexOf(object));
                const qsizetype first = std::max<qsizetype>(0, row - kPage / 4);
                return objects.mid(first, std::min(objects.size(), row + kPage * 3 / 4) - first);
            };
            const auto pageHosts = [&] {
                QList<Device *> devices;
                for (ManagedObject *o : page())
                    if (auto *d = qobject_cast<Device *>(o))
                        devices << d;
                return devices;
            };
            if (!host->knowsLatestPings()
                && (key == QLatin1String("pingTime") || key == QLatin1String("lastActivity")
                    || key == QLatin1String("statusImageName")))
                Device::prefetchLatestPings(pageHosts(), 64);
            if (key == QLatin1String("vendor") && !host->knowsVendor())
                Device::prefetchVendors(pageHosts());
            static const QHash<QString, QString> records {
                { QStringLiteral("portListText"), QStringLiteral("ports") },
                { QStringLiteral("dnsListText"), QStringLiteral("dnsNames") },
                { QStringLiteral("ipv6ListText"), QStringLiteral("ipv6Addresses") },
            };
            const QString relationship = records.value(key);
            if (!relationship.isEmpty() && !host->knowsListText(relationship) && host->managedObjectContext())
                host->managedObjectContext()->prefetchToMany(page(), relationship);
        }
        return cellData(object, column, role);
    });
    // Ping time, activity and status, of the newest ping and the newest answered one, are read
    // without the pings; the status of a host that cannot be scanned reads none.
    const auto latestPings = [](Device::LatestPings which) {
        return [which](const QList<ManagedObject *> &content) { return Device::readLatestPingKeys(content, which); };
    };
    hosts->registerSortKeyReader(QStringLiteral("pingTime"), latestPings(Device::NewestPings));
    hosts->registerSortKeyReader(QStringLiteral("lastActivity"), latestPings(Device::AnsweredPings));
    hosts->registerSortKeyReader(QStringLiteral("statusImageName"), [](const QList<ManagedObject *> &content) {
        QList<ManagedObject *> scannable(content.size(), nullptr);
        for (qsizetype i = 0; i < content.size(); ++i)
            if (auto *host = qobject_cast<Device *>(content.at(i)); host && host->isScannable())
                scannable[i] = host;
        std::vector<std::optional<QVariant>> keys = Device::readLatestPingKeys(scannable, Device::NewestPings);
        std::optional<bool> shapes;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i])
                continue;
            if (!shapes)
                shapes = static_cast<Device *>(scannable.at(qsizetype(i)))->usesStatusShapes();
            keys[i] = QVariant(Device::statusImageNameOfTime(*keys[i], *shapes));
        }
        return keys;
    });
    // The record lists' texts and the vendors of every host in one query each, not one per host.
    const auto records = [](const QString &relationship) {
        return [relationship](
                   const QList<ManagedObject *> &content) { return Device::readListTexts(content, relationship); };
    };
    hosts->registerSortKeyReader(QStringLiteral("portListText"), records(QStringLiteral("ports")));
    hosts->registerSortKeyReader(QStringLiteral("dnsListText"), records(QStringLiteral("dnsNames")));
    hosts->registerSortKeyReader(QStringLiteral("ipv6ListText"), records(QStringLiteral("ipv6Addresses")));
    hosts->registerSortPreparer(QStringLiteral("vendor"), [](const QList<ManagedObject *> &content) {
        QList<Device *> devices;
        devices.reserve(content.size());
        for (ManagedObject *o : content)
            if (auto *host = qobject_cast<Device *>(o))
                devices << host;
        Device::prefetchVendors(devices);
    });
    // A name that is not stored comes from the first DNS record: the records of every host
    // without one in one read, not one per host.
    hosts->registerSortPreparer(QStringLiteral("name"), [](const QList<ManagedObject *> &content) {
        static const QString name = QStringLiteral("name");
        QList<ManagedObject *> unnamed;
        for (ManagedObject *o : content)
            if (o && o->managedObjectContext() && o->primitiveValueRef(name).isNull())
                unnamed << o;
        if (!unnamed.isEmpty())
            unnamed.first()->managedObjectContext()->prefetchToMany(unnamed, QStringLiteral("dnsNames"));
    });
}

bool hasColumns(const ObjectListModel *model)
{
    const QList<ObjectListModel::Column> current = model->columns();
    const QList<Column> &all = columns();
    if (current.size() != all.size())
        return false;
    for (int i = 0; i < all.size(); ++i)
        if (current.at(i).keyPath != all.at(i).keyPath)
            return false;
    return true;
}

QVariant cellData(ManagedObject *object, int column, int role)
{
    auto *host = qobject_cast<Device *>(object);
    if (!host || column < 0 || column >= columns().size())
        return {};
    const Column &c = columns().at(column);
    switch (role) {
    case Qt::DisplayRole:
        switch (c.kind) {
        case Column::Image:
        case Column::Check:
            return QString(); // no text, not the key's value
        case Column::ResponseTime: {
            const QString text = HXHostResponseTimeTransformer::text(host->pingTime());
            return text.isNull() ? QVariant(QString()) : QVariant(text);
        }
        case Column::Date: {
            const QDateTime date = host->value(c.keyPath).toDateTime();
            return date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::ShortFormat) : QString();
        }
        case Column::Text:
            if (c.keyPath == QLatin1String("scan.name")) {
                Scan *scan = host->scan();
                return scan ? scan->name().value_or(QString()) : QString();
            }
            return {};
        }
        return {};
    case Qt::DecorationRole:
        if (c.kind != Column::Image)
            return {};
        return c.identifier == QLatin1String("Status") ? host->statusImage() : host->image();
    case Qt::CheckStateRole:
        if (c.kind != Column::Check)
            return {};
        return host->value(c.keyPath).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::FontRole:
        if (!c.fontBound || !host->hasBeenCreatedRecently())
            return {};
        {
            // The newly created hosts stand out in bold at the table's own size.
            QFont font = QApplication::font("QTableView");
            font.setBold(true);
            return font;
        }
    case Qt::TextAlignmentRole:
        if (c.kind == Column::ResponseTime)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        if (c.kind == Column::Image && c.identifier == QLatin1String("Status"))
            return host->localizedStatusText();
        return {};
    default:
        return {};
    }
}

namespace {
QString numberText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}
} // namespace

QString copyText(Device *host)
{
    if (!host || host->isDeleted())
        return {};
    QString out;
    const auto part = [&out](const char *label, const QString &value) {
        if (!value.isEmpty())
            out += QLatin1String(label) + value;
    };
    part(" IP: ", host->ip());
    part(" IPv6: ", host->ipv6ListText());
    part(" | MAC:  ", host->macFormatted());
    if (Ping *ping = host->lastPing(); ping && !ping->time().isNull())
        part(" | response time:  ", numberText(ping->time()));
    part(" | name:  ", host->name());
    part(" | DNS:  ", host->dnsListText());
    part(" | mDNS:  ", host->bonjourName());
    part(" | netBios:  ", host->netbiosName());
    part(" | model ID:  ", host->modelID());
    part(" | vendor:  ", host->vendor());
    part(" | type:  ", host->type());
    part(" | comment:  ", host->comment());
    part(" | last activity: ", host->lastActivityDateText());
    return out;
}

} // namespace hostlist
