#include "ui/exchange/HXImportRecordsModel.h"

#include "model/Localization.h"

#include <QComboBox>
#include <utility>

HXImportRecordsModel::HXImportRecordsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

namespace {
QString kindText(HXImportRecordsModel::Kind kind)
{
    using Kind = HXImportRecordsModel::Kind;
    return kind == Kind::NetworkScan ? hxLocalized("Network Scan")
        : kind == Kind::Custom       ? hxLocalized("Custom Scan")
                                     : hxLocalized("Unknown");
}
QString newScanText()
{
    return hxLocalized("New scan");
}
} // namespace

QString HXImportRecordsModel::shortened(const QString &text)
{
    constexpr qsizetype kShownLength = 300;
    if (text.size() <= kShownLength)
        return text;
    qsizetype cut = kShownLength - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

void HXImportRecordsModel::Extents::add(const Record &record)
{
    mostHosts = std::max(mostHosts, record.hosts);
    if (record.target < 0)
        return;
    if (size_t(record.target) >= usedTargets.size())
        usedTargets.resize(size_t(record.target) + 1, false);
    usedTargets[size_t(record.target)] = true;
}

void HXImportRecordsModel::setRecords(
    std::vector<Record> records, QStringList names, QStringList problems, QStringList scanNames, Extents extents)
{
    beginResetModel();
    m_extents = std::move(extents);
    m_records = std::move(records);
    m_names = std::move(names);
    m_problems = std::move(problems);
    m_scanNames = std::move(scanNames);
    m_shownScanNames.clear();
    for (const QString &name : std::as_const(m_scanNames))
        m_shownScanNames << shortened(name);
    endResetModel();
}

HXImportRecordsModel::Rows HXImportRecordsModel::takeRecords()
{
    beginResetModel();
    Rows rows { std::exchange(m_records, {}), std::exchange(m_names, {}) };
    m_extents = {};
    endResetModel();
    return rows;
}

QStringList HXImportRecordsModel::columnTexts(int column) const
{
    switch (column) {
    case KindColumn:
        return { kindText(Kind::NetworkScan), kindText(Kind::Custom), kindText(Kind::Unknown) };
    case HostsColumn:
        return { QString::number(m_extents.mostHosts) };
    case TargetColumn: {
        QStringList texts { newScanText() };
        for (qsizetype i = 0; i < m_shownScanNames.size(); ++i)
            if (size_t(i) < m_extents.usedTargets.size() && m_extents.usedTargets[size_t(i)])
                texts << m_shownScanNames.at(i);
        return texts;
    }
    default:
        return {};
    }
}

int HXImportRecordsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int HXImportRecordsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant HXImportRecordsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_records.size())
        return {};
    const Record &record = m_records[size_t(index.row())];
    if (role == Qt::ToolTipRole)
        return record.problem >= 0 ? m_problems.value(record.problem) : QVariant();
    if (role == Qt::CheckStateRole) {
        const bool *choice = index.column() == ImportColumn ? &record.import
            : index.column() == LatestPingsColumn           ? &record.latestPings
            : index.column() == ReplaceColumn               ? &record.replaceHosts
                                                            : nullptr;
        return choice ? QVariant(*choice ? Qt::Checked : Qt::Unchecked) : QVariant();
    }
    if (role == Qt::EditRole && index.column() == TargetColumn)
        return record.target;
    if (role == Qt::TextAlignmentRole && index.column() == HostsColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NameColumn:
        return m_names.value(record.name);
    case KindColumn:
        return kindText(record.kind);
    case HostsColumn:
        return QString::number(record.hosts);
    case TargetColumn:
        return record.target >= 0 ? m_shownScanNames.value(record.target) : newScanText();
    default:
        return {};
    }
}

bool HXImportRecordsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || size_t(index.row()) >= m_records.size() || !(flags(index) & Qt::ItemIsEnabled))
        return false;
    Record &record = m_records[size_t(index.row())];
    if (role == Qt::CheckStateRole) {
        bool *choice = index.column() == ImportColumn ? &record.import
            : index.column() == LatestPingsColumn     ? &record.latestPings
            : index.column() == ReplaceColumn         ? &record.replaceHosts
                                                      : nullptr;
        if (!choice)
            return false;
        *choice = value.toInt() == Qt::Checked;
    } else if (role == Qt::EditRole && index.column() == TargetColumn) {
        const int target = value.toInt();
        if (target < -1 || target >= m_scanNames.size())
            return false;
        record.target = target;
        m_extents.add(record);
    } else {
        return false;
    }
    Q_EMIT dataChanged(index, index, { role });
    return true;
}

Qt::ItemFlags HXImportRecordsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || size_t(index.row()) >= m_records.size())
        return Qt::NoItemFlags;
    const bool importable = m_records[size_t(index.row())].problem < 0;
    switch (index.column()) {
    case ImportColumn:
    case LatestPingsColumn:
    case ReplaceColumn:
        return Qt::ItemIsUserCheckable | (importable ? Qt::ItemIsEnabled : Qt::NoItemFlags);
    case TargetColumn:
        return importable ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
    default:
        return Qt::ItemIsEnabled;
    }
}

QVariant HXImportRecordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ImportColumn:
        return hxLocalized("Import");
    case NameColumn:
        return hxLocalized("Name");
    case KindColumn:
        return hxLocalized("Kind");
    case HostsColumn:
        return hxLocalized("Hosts");
    case LatestPingsColumn:
        return hxLocalized("Only latest ping");
    case TargetColumn:
        return hxLocalized("Add hosts to scan");
    case ReplaceColumn:
        return hxLocalized("Replace hosts");
    default:
        return {};
    }
}

QWidget *HXImportTargetDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *records = qobject_cast<const HXImportRecordsModel *>(index.model());
    auto *menu = new QComboBox(parent);
    menu->addItem(hxLocalized("New scan"), -1);
    for (int i = 0; records && i < records->scanNames().size(); ++i)
        menu->addItem(HXImportRecordsModel::shortened(records->scanNames().at(i)), i);
    // A choice is taken as it is made, not when the editor closes.
    auto *self = const_cast<HXImportTargetDelegate *>(this);
    connect(menu, &QComboBox::activated, self, [self, menu] { Q_EMIT self->commitData(menu); });
    return menu;
}

void HXImportTargetDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *menu = qobject_cast<QComboBox *>(editor))
        menu->setCurrentIndex(std::max(0, menu->findData(index.data(Qt::EditRole).toInt())));
}

void HXImportTargetDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *menu = qobject_cast<QComboBox *>(editor))
        model->setData(index, menu->currentData(), Qt::EditRole);
}
