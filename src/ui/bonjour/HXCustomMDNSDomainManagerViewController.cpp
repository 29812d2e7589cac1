#include "HXCustomMDNSDomainManagerViewController.h"

#include "HXBonjourBrowserViewController.h"
#include "model/entities/AlertSound.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCustomMDNSDomain = QStringLiteral("CustomMDNSDomain");
const QString kSelectedBonjourDomain = QStringLiteral("SelectedBonjourDomain");
const QString kLocalDomain = QStringLiteral("local.");
constexpr int kStoredTextRole = Qt::UserRole + 1;

} // namespace

HXCustomMDNSDomainManagerViewController::HXCustomMDNSDomainManagerViewController(QWidget *parent)
    : HXSheetViewController(parent)
{
    setObjectName(QStringLiteral("CustomDomainManager"));
    setWindowTitle(QStringLiteral("Custom Domains"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(
        QStringLiteral("Domains browsed for Bonjour services, besides local.\nDouble-click a domain to edit it."),
        this);
    layout->addWidget(title);

    m_model = new QStandardItemModel(this);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(m_model);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setMinimumSize(320, 200);
    layout->addWidget(m_tableView);
    connect(m_model, &QStandardItemModel::itemChanged, this, &HXCustomMDNSDomainManagerViewController::itemChanged);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(0);
    m_addSegment
        = hxicons::iconButton(QStringLiteral("list-add"), QStringLiteral("+"), QStringLiteral("Add a domain"), this);
    m_addSegment->setObjectName(QStringLiteral("addSegment"));
    m_removeSegment = hxicons::iconButton(
        QStringLiteral("list-remove"), QStringLiteral("−"), QStringLiteral("Remove the selected domain"), this);
    m_removeSegment->setObjectName(QStringLiteral("removeSegment"));
    connect(m_addSegment, &QToolButton::clicked, this, [this] { addRemoveDomain(0); });
    connect(m_removeSegment, &QToolButton::clicked, this, [this] { addRemoveDomain(1); });
    bar->addWidget(m_addSegment);
    bar->addWidget(m_removeSegment);
    bar->addStretch(1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &HXSheetViewController::dismiss);
    bar->addWidget(buttons);
    layout->addLayout(bar);
}

QStringList HXCustomMDNSDomainManagerViewController::customDomains() const
{
    QStringList domains;
    if (UserDefaults *d = defaults())
        for (const QVariant &value : d->arrayForKey(kCustomMDNSDomain))
            domains << value.toString();
    std::sort(domains.begin(), domains.end()); // by character code, case-sensitive
    return domains;
}

void HXCustomMDNSDomainManagerViewController::setCustomDomains(const QStringList &domains)
{
    QStringList unique;
    for (const QString &domain : domains)
        if (!unique.contains(domain))
            unique << domain;
    if (UserDefaults *d = defaults())
        d->setObject(unique, kCustomMDNSDomain);
}

void HXCustomMDNSDomainManagerViewController::reloadData()
{
    m_reloading = true;
    m_model->clear();
    for (const QString &domain : customDomains()) {
        auto *item = new QStandardItem(domain);
        // The text stored for the entry: the edit replaces that text, wherever it sorts.
        item->setData(domain, kStoredTextRole);
        m_model->appendRow(item);
    }
    m_reloading = false;
}

void HXCustomMDNSDomainManagerViewController::addRemoveDomain(int segment)
{
    if (segment == 0) {
        QStringList domains = customDomains();
        domains << QStringLiteral("custom.");
        setCustomDomains(domains);
        reloadData();
        const int row = int(customDomains().indexOf(QStringLiteral("custom.")));
        m_tableView->selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect);
        m_tableView->setCurrentIndex(m_model->index(row, 0));
    } else if (segment == 1) {
        const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
        if (selected.isEmpty()) {
            AlertSound::beep();
            return;
        }
        const int row = selected.first().row();
        QStringList domains = customDomains();
        const QString domain = domains.value(row);
        UserDefaults *d = defaults();
        if (d && d->objectForKey(kSelectedBonjourDomain).isValid()
            && d->stringForKey(kSelectedBonjourDomain) == domain) {
            d->setString(kLocalDomain, kSelectedBonjourDomain);
            HXViewControllerManager *registry = HXViewControllerManager::sharedInstance();
            if (auto *pane = registry->slotAs<HXBonjourBrowserViewController>(
                    HXViewControllerManager::BonjourBrowserViewController))
                pane->changeBrowsedDomain();
            if (HXMainWindowController *window = registry->existingMainWindowController())
                window->rebuildMDNSDomainsMenu();
        }
        if (row < domains.size()) {
            domains.removeAt(row);
            setCustomDomains(domains);
            reloadData();
        }
    }
}

void HXCustomMDNSDomainManagerViewController::replaceDomain(const QString &from, const QString &to)
{
    QStringList domains = customDomains();
    const qsizetype at = domains.indexOf(from);
    if (at < 0 || from == to)
        return;
    domains[at] = to;
    setCustomDomains(domains);
}

void HXCustomMDNSDomainManagerViewController::itemChanged(QStandardItem *item)
{
    if (m_reloading)
        return;
    const QString from = item->data(kStoredTextRole).toString();
    const QString to = item->text();
    if (from == to)
        return;
    replaceDomain(from, to);
    // The list shows its sorted order again, the edited entry selected; after the editor
    // has let go of the item.
    QMetaObject::invokeMethod(
        this,
        [this, to] {
            reloadData();
            const int row = int(customDomains().indexOf(to));
            if (row >= 0) {
                m_tableView->selectionModel()->select(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect);
                m_tableView->setCurrentIndex(m_model->index(row, 0));
            }
        },
        Qt::QueuedConnection);
}

void HXCustomMDNSDomainManagerViewController::viewDidAppear()
{
    HXSheetViewController::viewDidAppear();
    reloadData();
}
