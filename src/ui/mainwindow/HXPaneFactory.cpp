#include "HXPaneFactory.h"

#include "HXViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <array>

namespace {

std::array<HXPaneFactory::Factory, size_t(HXPane::Count)> &factories()
{
    static std::array<HXPaneFactory::Factory, size_t(HXPane::Count)> table;
    return table;
}

// An empty pane showing its name, for places whose pane is not there.
class EmptyPane : public HXViewController
{
public:
    explicit EmptyPane(const QString &title)
    {
        auto *layout = new QVBoxLayout(this);
        auto *label = new QLabel(title, this);
        label->setAlignment(Qt::AlignCenter);
        label->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(label);
        setObjectName(title);
    }
};

// The scans tree as a plain outline sharing the window's selection.
class TreePane : public HXViewController
{
public:
    TreePane()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new QTreeView(this);
        m_view->setHeaderHidden(true);
        m_view->setFrameShape(QFrame::NoFrame);
        m_view->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(m_view);
        setMinimumWidth(120);
    }

protected:
    void viewDidLoad() override
    {
        if (HXTreeController *tree = scansTreeController()) {
            m_view->setModel(tree->model());
            m_view->setSelectionModel(tree->selectionModel());
            m_view->expandAll();
            connect(tree->model(), &QAbstractItemModel::rowsInserted, m_view,
                [view = m_view](const QModelIndex &parent) { view->expand(parent); });
        }
    }

private:
    QTreeView *m_view;
};

// The hosts controller as a plain table sharing its selection.
class TablePane : public HXViewController
{
public:
    TablePane()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new QTableView(this);
        // Tab leaves the table (the arrow keys move in it).
        m_view->setTabKeyNavigation(false);
        m_view->setFrameShape(QFrame::NoFrame);
        m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_view->verticalHeader()->hide();
        m_view->horizontalHeader()->setStretchLastSection(true);
        m_view->setShowGrid(false);
        m_view->setAlternatingRowColors(true);
        layout->addWidget(m_view);
    }

protected:
    void viewDidLoad() override
    {
        if (HXArrayController *hosts = hostsArrayController()) {
            if (hosts->contentModel()->columns().value(0).keyPath.isEmpty())
                hosts->contentModel()->setColumns({ { QStringLiteral("name"), QStringLiteral("Name") },
                    { QStringLiteral("ip"), QStringLiteral("IP") },
                    { QStringLiteral("vendor"), QStringLiteral("Vendor") } });
            m_view->setModel(hosts);
            m_view->setSelectionModel(hosts->selectionModel());
            m_view->setColumnWidth(0, 220);
            m_view->setColumnWidth(1, 140);
            hosts->setTableView(m_view);
        }
    }

private:
    QTableView *m_view;
};

} // namespace

void HXPaneFactory::setFactory(HXPane pane, Factory factory)
{
    factories()[size_t(pane)] = std::move(factory);
}

HXViewController *HXPaneFactory::create(HXPane pane)
{
    if (const Factory &factory = factories()[size_t(pane)])
        if (HXViewController *controller = factory())
            return controller;
    switch (pane) {
    case HXPane::Sidebar:
        return new TreePane;
    case HXPane::HostsList:
    case HXPane::ServicesHostsList:
        return new TablePane;
    case HXPane::FilterBar: {
        auto *bar = new HXViewController;
        bar->setFixedHeight(0);
        return bar;
    }
    case HXPane::HostDetail:
        return new EmptyPane(QStringLiteral("Host Details"));
    case HXPane::Inspector:
        return new EmptyPane(QStringLiteral("Inspector"));
    case HXPane::Services:
        return new EmptyPane(QStringLiteral("Services"));
    case HXPane::NetworksOverview:
        return new EmptyPane(QStringLiteral("Networks"));
    case HXPane::BonjourBrowser:
        return new EmptyPane(QStringLiteral("Bonjour Browser"));
    case HXPane::Count:
        break;
    }
    return new HXViewController;
}
