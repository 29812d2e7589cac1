#include "HXCSVColumnChooser.h"

#include "model/exchange/HostListExport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QStringList &lastChoice()
{
    static QStringList titles { QStringLiteral("Name"), QStringLiteral("IPv4 Address"), QStringLiteral("MAC Address"),
        QStringLiteral("Vendor"), QStringLiteral("Status") };
    return titles;
}
} // namespace

HXCSVColumnChooser::HXCSVColumnChooser(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CSVExportOptions"));
    setWindowTitle(QStringLiteral("Export to CSV"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("exportTokenField"));
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Export…"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Columns of the CSV file (drag to reorder):"), this);
    layout->addWidget(intro);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    setChosenTitles(lastChoice());
    // Every title in view without scrolling.
    m_list->setMinimumSize(260, m_list->sizeHintForRow(0) * m_list->count() + 2 * m_list->frameWidth() + 4);
}

void HXCSVColumnChooser::present(QWidget *parent, std::function<void(const QStringList &)> done)
{
    auto *chooser = new HXCSVColumnChooser(parent);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    connect(chooser, &QDialog::accepted, chooser, [chooser, done = std::move(done)] {
        lastChoice() = chooser->chosenTitles();
        done(lastChoice());
    });
    chooser->open();
}

QStringList HXCSVColumnChooser::chosenTitles() const
{
    QStringList titles;
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->checkState() == Qt::Checked)
            titles << m_list->item(row)->text();
    return titles;
}

void HXCSVColumnChooser::setChosenTitles(const QStringList &titles)
{
    // The chosen titles first, in their order, then the others unchecked.
    QStringList order;
    const QStringList known = hostlistexport::csvTitles();
    for (const QString &title : titles)
        if (known.contains(title) && !order.contains(title))
            order << title;
    const qsizetype chosen = order.size();
    for (const QString &title : known)
        if (!order.contains(title))
            order << title;
    m_list->clear();
    for (qsizetype i = 0; i < order.size(); ++i) {
        auto *item = new QListWidgetItem(order.at(i), m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(i < chosen ? Qt::Checked : Qt::Unchecked);
    }
}
