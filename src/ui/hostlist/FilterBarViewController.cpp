#include "FilterBarViewController.h"

#include "ui/mainwindow/ApplicationServices.h"
#include "model/entities/Scan.h"
#include "model/predicate/Predicate.h"
#include "model/store/ManagedObjectContext.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>

FilterBarViewController::FilterBarViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("FilterBarViewController"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setBackgroundRole(QPalette::Window);
    m_barStackView = new QWidget(scroll);
    m_barStackView->setObjectName(QStringLiteral("barStackView"));
    m_barLayout = new QHBoxLayout(m_barStackView);
    m_barLayout->setContentsMargins(8, 2, 8, 2);
    m_barLayout->setSpacing(4);
    m_barLayout->addStretch(1);
    scroll->setWidget(m_barStackView);
    layout->addWidget(scroll);
    m_descriptionTextField = new QLabel(QApplication::translate("FilterBar", "Show Hosts of:"), m_barStackView);
    m_descriptionTextField->setObjectName(QStringLiteral("descriptionTextField"));
    m_descriptionTextField->setForegroundRole(QPalette::PlaceholderText);
    setFixedHeight(qMax(30, fontMetrics().height() + 14));
}

QList<QWidget *> FilterBarViewController::arrangedViews() const
{
    QList<QWidget *> out;
    for (int i = 0; i < m_barLayout->count(); ++i)
        if (QWidget *w = m_barLayout->itemAt(i)->widget())
            out << w;
    return out;
}

QList<QToolButton *> FilterBarViewController::scanButtons() const
{
    QList<QToolButton *> out;
    for (QWidget *w : arrangedViews())
        if (auto *button = qobject_cast<QToolButton *>(w))
            out << button;
    return out;
}

void FilterBarViewController::viewWillAppear()
{
    rebuildScanButtons();
    HXViewController::viewWillAppear();
}

void FilterBarViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::FilterBarViewController, this);
}

void FilterBarViewController::viewDidDisappear()
{
    HXViewController::viewDidDisappear();
    HXViewControllerManager::sharedInstance()->clearSlot(HXViewControllerManager::FilterBarViewController, this);
}

QToolButton *FilterBarViewController::makeScanButton(const QString &title)
{
    auto *button = new QToolButton(m_barStackView);
    button->setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    button->setProperty("scanName", title);
    button->setCheckable(true);
    button->setChecked(false);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::TabFocus);
    connect(button, &QToolButton::toggled, this, [this] { updateHostsFilter(); });
    return button;
}

void FilterBarViewController::rebuildScanButtons()
{
    // Everything but the trailing stretch goes; the caption is kept for reuse.
    while (m_barLayout->count() > 1) {
        QLayoutItem *item = m_barLayout->takeAt(0);
        if (QWidget *w = item->widget()) {
            if (w == m_descriptionTextField)
                w->hide();
            else
                w->deleteLater();
            w->setParent(w == m_descriptionTextField ? m_barStackView : nullptr);
        }
        delete item;
    }
    QList<ManagedObject *> scans;
    if (ManagedObjectContext *context = managedObjectContext()) {
        for (Scan *scan : context->fetch<Scan>(FetchRequest(Scan::entityName()))) {
            const std::optional<ScanType> kind = scan->type();
            if (!scan->isDeleted() && kind
                && (*kind == ScanType::NetworkScan || *kind == ScanType::Custom || *kind == ScanType::Sandbox))
                scans << scan;
        }
    }
    // Grouped by kind, in the sidebar's order.
    const QList<SortDescriptor> order = appDelegate() && !appDelegate()->scansTreeSortDescriptors().isEmpty()
        ? appDelegate()->scansTreeSortDescriptors()
        : QList<SortDescriptor> { { QStringLiteral("type"), true, SortDescriptor::Default },
              { QStringLiteral("isScannable"), false, SortDescriptor::Default },
              { QStringLiteral("name"), true, SortDescriptor::Default } };
    sortObjects(scans, order);

    int position = 0;
    m_barLayout->insertWidget(position++, m_descriptionTextField);
    m_descriptionTextField->show();
    std::optional<ScanType> previousKind;
    for (ManagedObject *object : std::as_const(scans)) {
        auto *scan = static_cast<Scan *>(object);
        const std::optional<ScanType> kind = scan->type();
        if (!previousKind || kind != previousKind) {
            auto *separator = new QFrame(m_barStackView);
            separator->setFrameShape(QFrame::VLine);
            separator->setFrameShadow(QFrame::Sunken);
            separator->setFixedHeight(20);
            m_barLayout->insertWidget(position++, separator);
        }
        m_barLayout->insertWidget(position++, makeScanButton(scan->name().value_or(QString())));
        previousKind = kind;
    }
}

void FilterBarViewController::resetScanButtons()
{
    for (QToolButton *button : scanButtons()) {
        const QSignalBlocker blocker(button);
        button->setChecked(false);
    }
}

void FilterBarViewController::updateHostsFilter()
{
    if (HXMainWindowController *window = HXViewControllerManager::sharedInstance()->existingMainWindowController())
        if (QLineEdit *search = window->searchField()) {
            // The search field's own reaction would clear the toggles again.
            const QSignalBlocker blocker(search);
            search->clear();
        }
    QVariantList titles;
    for (QToolButton *button : scanButtons())
        if (button->isChecked())
            titles << button->property("scanName").toString();
    HXArrayController *hosts = hostsArrayController();
    if (!hosts)
        return;
    if (titles.isEmpty())
        hosts->setFilterPredicate(std::nullopt);
    else
        hosts->setFilterPredicate(Predicate::parse(QStringLiteral("scan.name IN %@"), { QVariant(titles) }));
}
