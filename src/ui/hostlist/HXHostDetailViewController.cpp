#include "HXHostDetailViewController.h"

#include "ui/mainwindow/ApplicationServices.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/widgets/HXHostButton.h"
#include "ui/widgets/HXLinkLabel.h"
#include "ui/widgets/ValueTransformers.h"

#include <QApplication>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct RowInfo
{
    const char *title;
    const char *key; // visibility default
    const char *placeholder; // shown for a selected host without the value
};

// Characters a value shows before it elides where the strip is narrow.
constexpr int kValueRoom = 24;

const RowInfo kRows[HXHostDetailViewController::RowCount] = {
    { "Vendor:", "HostDetailViewVendor", "no vendor" },
    { "IPv4:", "HostDetailViewIP", "no IP address" },
    { "MAC:", "HostDetailViewMAC", "no MAC address" },
    { "Services:", "HostDetailViewServices", "no services" },
    { "Response time:", "HostDetailViewResponseTime", "no response time" },
    { "Last activity:", "HostDetailViewLastActivity", "no activity" },
};

// The value of a key over the selected hosts: one host's value, the shared value of
// several, or a marker for none and for differing values.
struct Selected
{
    enum State { NoSelection, Multiple, Value } state = NoSelection;
    QVariant value;
};

Selected selectedValue(const QList<Device *> &hosts, const std::function<QVariant(Device *)> &read)
{
    Selected out;
    if (hosts.isEmpty())
        return out;
    out.state = Selected::Value;
    out.value = read(hosts.first());
    for (int i = 1; i < hosts.size(); ++i)
        if (read(hosts.at(i)) != out.value) {
            out.state = Selected::Multiple;
            out.value = QVariant();
            break;
        }
    return out;
}

QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

HXHostDetailViewController::HXHostDetailViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("HXHostDetailViewController"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);

    // The host: image (the host button), name, scan, favourites and the host menu.
    auto *hostColumn = new QWidget(this);
    auto *hostLayout = m_hostLayout = new QGridLayout(hostColumn);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setHorizontalSpacing(8);
    hostLayout->setVerticalSpacing(2);
    m_hostButton = new HXHostButton(hostColumn);
    m_hostButton->setObjectName(QStringLiteral("hostButton"));
    m_hostButton->setAutoRaise(true);
    m_hostButton->setIconSize(QSize(48, 48));
    m_hostButton->setFixedSize(56, 56);
    m_hostButton->setFocusPolicy(Qt::NoFocus);
    hostLayout->addWidget(m_hostButton, 0, 0, 3, 1, Qt::AlignTop);
    // Names elide at the end where the strip is narrow, the whole name in the tool tip.
    m_hostNameTextField = new HXElidedLabel(hostColumn);
    m_hostNameTextField->setObjectName(QStringLiteral("hostNameTextField"));
    QFont bold = m_hostNameTextField->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_hostNameTextField->setFont(bold);
    m_hostNameTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hostNameTextField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The name gives way to the values (the host list shows it, too), down to a few letters.
    m_hostNameTextField->setMinimumWidth(8 * m_hostNameTextField->fontMetrics().averageCharWidth());
    hostLayout->addWidget(m_hostNameTextField, 0, 1);
    m_scanNameTextField = new HXElidedLabel(hostColumn);
    m_scanNameTextField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_scanNameTextField->setObjectName(QStringLiteral("scanNameTextField"));
    m_scanNameTextField->setForegroundRole(QPalette::PlaceholderText);
    hostLayout->addWidget(m_scanNameTextField, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    m_favoritesButton = new QToolButton(hostColumn);
    m_favoritesButton->setObjectName(QStringLiteral("favoritesButton"));
    m_favoritesButton->setAutoRaise(true);
    m_favoritesButton->setCheckable(true);
    m_favoritesOpacity = new QGraphicsOpacityEffect(m_favoritesButton);
    m_favoritesOpacity->setOpacity(0.0);
    m_favoritesButton->setGraphicsEffect(m_favoritesOpacity);
    m_favoritesButton->installEventFilter(this);
    connect(m_favoritesButton, &QToolButton::clicked, this, &HXHostDetailViewController::toggleFavorite);
    m_toolsButton = new QToolButton(hostColumn);
    m_toolsButton->setObjectName(QStringLiteral("toolsButton"));
    m_toolsButton->setAutoRaise(true);
    m_toolsButton->setIcon(hxicons::themeIcon(QStringLiteral("open-menu")));
    m_toolsButton->setToolTip(tr("Host actions"));
    connect(m_toolsButton, &QToolButton::clicked, this, &HXHostDetailViewController::showToolsMenu);
    buttons->addWidget(m_toolsButton);
    buttons->addWidget(m_favoritesButton);
    setTabOrder(m_toolsButton, m_favoritesButton); // as they sit
    buttons->addStretch(1);
    hostLayout->addLayout(buttons, 2, 1);
    hostLayout->setRowStretch(3, 1);
    connect(m_hostButton, &HXHostButton::mouseEntered, this, [this] {
        m_pointerOverHost = true;
        fadeFavoritesButton(1.0);
    });
    connect(m_hostButton, &HXHostButton::mouseExited, this, [this] {
        m_pointerOverHost = false;
        fadeFavoritesButton(favoritesButtonRestingOpacity());
    });
    layout->addWidget(hostColumn, 0, Qt::AlignTop);

    // The six rows.
    auto *rows = m_rows = new QWidget(this);
    m_form = new QFormLayout(rows);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setLabelAlignment(Qt::AlignRight);
    m_form->setVerticalSpacing(2);
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    for (int row = 0; row < RowCount; ++row) {
        m_labels[row] = new QLabel(tr(kRows[row].title), rows);
        m_labels[row]->setForegroundRole(QPalette::PlaceholderText);
        // Plain values elide at the end where the strip is narrow; the services' links do not.
        if (row == Services) {
            m_fields[row] = new HXLinkLabel(rows);
        } else {
            auto *field = new HXElidedLabel(rows);
            field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            m_fields[row] = field;
        }
        m_fields[row]->setObjectName(QString::fromLatin1(kRows[row].key));
        // Selectable with the mouse; only links are Tab stops (the services row sets them).
        m_fields[row]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_fields[row]->setTextFormat(row == Services ? Qt::RichText : Qt::PlainText);
        m_fields[row]->setOpenExternalLinks(row == Services);
        m_form->addRow(m_labels[row], m_fields[row]);
    }
    layout->addWidget(rows, 1, Qt::AlignTop);
    m_hostMenu = ApplicationServices::shared() ? ApplicationServices::shared()->hostMenu() : nullptr;
}

QString HXHostDetailViewController::visibilityKey(Row row)
{
    return QString::fromLatin1(kRows[row].key);
}

void HXHostDetailViewController::setNumberOfSelectedObjects(int count)
{
    m_numberOfSelectedObjects = count;
    Q_EMIT numberOfSelectedObjectsChanged();
    const bool multiple = count != 1;
    if (multiple != m_multipleHostsOrNoHostSelected) {
        m_multipleHostsOrNoHostSelected = multiple;
        Q_EMIT multipleHostsOrNoHostSelectedChanged();
    }
}

void HXHostDetailViewController::viewDidLoad()
{
    HXViewController::viewDidLoad();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::HostDetailViewController, this);
}

void HXHostDetailViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    if (!observersHaveBeenAdded) {
        observersHaveBeenAdded = true;
        if (UserDefaults *d = defaults())
            m_observers << connect(d, &UserDefaults::changed, this, [this](const QString &key) {
                if (key.startsWith(QLatin1String("HostDetailView")))
                    updateRowVisibility();
            });
        updateRowVisibility();
        if (HXArrayController *hosts = hostsArrayController()) {
            setNumberOfSelectedObjects(int(hosts->selectedObjects().size()));
            m_observers << connect(hosts, &HXArrayController::selectionChanged, this, &HXHostDetailViewController::refresh);
            // Rows that leave the list (a deletion, another scan) may take the selection along.
            m_observers << connect(hosts, &QAbstractItemModel::rowsRemoved, this, &HXHostDetailViewController::refresh);
            m_observers << connect(hosts, &QAbstractItemModel::modelReset, this, &HXHostDetailViewController::refresh);
        }
        refresh();
    }
    m_pointerOverHost = false;
    m_favoritesOpacity->setOpacity(favoritesButtonRestingOpacity());
}

void HXHostDetailViewController::viewDidDisappear()
{
    if (observersHaveBeenAdded) {
        observersHaveBeenAdded = false;
        for (const QMetaObject::Connection &c : std::as_const(m_observers))
            disconnect(c);
        m_observers.clear();
        for (const QMetaObject::Connection &c : std::as_const(m_hostObservers))
            disconnect(c);
        m_hostObservers.clear();
    }
    HXViewController::viewDidDisappear();
}

void HXHostDetailViewController::updateRowVisibility()
{
    for (int row = 0; row < RowCount; ++row)
        m_form->setRowVisible(m_fields[row], defaults()->boolForKey(visibilityKey(Row(row))));
    fitImageToWidth();
}

void HXHostDetailViewController::refresh()
{
    HXArrayController *controller = hostsArrayController();
    QList<Device *> hosts;
    if (controller)
        for (ManagedObject *object : controller->selectedObjects())
            if (auto *host = qobject_cast<Device *>(object); host && !host->isDeleted())
                hosts << host;

    // Follow the selected hosts' changes.
    for (const QMetaObject::Connection &c : std::as_const(m_hostObservers))
        disconnect(c);
    m_hostObservers.clear();
    for (Device *host : std::as_const(hosts))
        m_hostObservers << connect(host, &ManagedObject::valueChanged, this, &HXHostDetailViewController::refresh,
            Qt::QueuedConnection);

    const auto show = [&](Row row, const Selected &selected, const std::function<QString(const QVariant &)> &format) {
        QLabel *field = m_fields[row];
        QString text;
        bool placeholder = true;
        switch (selected.state) {
        case Selected::NoSelection:
            text = tr("No Selection");
            break;
        case Selected::Multiple:
            text = tr("Multiple Values");
            break;
        case Selected::Value:
            // A missing value reads the same in every row, whether it is absent, empty or a
            // dash from a formatter.
            text = selected.value.isNull() ? QString() : format(selected.value);
            if (text.trimmed().isEmpty() || text == QStringLiteral("–") || text == QStringLiteral("-"))
                text = tr(kRows[row].placeholder);
            else
                placeholder = false;
            break;
        }
        // The services row shows links; its placeholder is plain text.
        if (row == Services) {
            field->setTextFormat(placeholder ? Qt::PlainText : Qt::RichText);
            // The links are reached with Tab, each drawn with the focus; a row without links
            // is no Tab stop.
            field->setTextInteractionFlags(placeholder ? Qt::TextSelectableByMouse : Qt::TextBrowserInteraction);
        }
        field->setForegroundRole(placeholder ? QPalette::PlaceholderText : QPalette::WindowText);
        if (auto *elided = qobject_cast<HXElidedLabel *>(field)) {
            elided->setText(text);
            // A value keeps the room to read in full before the host's name does; only a long
            // one elides.
            elided->setMinimumWidth(
                std::min(elided->sizeHint().width(), kValueRoom * elided->fontMetrics().averageCharWidth()));
        } else {
            field->setText(text);
        }
    };
    const auto plain = [](const QVariant &v) { return v.toString(); };
    show(Vendor, selectedValue(hosts, [](Device *h) { return textValue(h->vendor()); }), plain);
    show(IP, selectedValue(hosts, [](Device *h) { return textValue(h->ip()); }), plain);
    show(MAC, selectedValue(hosts, [](Device *h) { return textValue(h->macFormatted()); }), plain);
    show(Services,
        selectedValue(hosts,
            [](Device *h) {
                const QString links = h->portListAttributedString();
                return links.isEmpty() ? QVariant() : QVariant(links);
            }),
        plain);
    show(ResponseTime, selectedValue(hosts, [](Device *h) { return h->pingTime(); }),
        [](const QVariant &v) { return HXHostResponseTimeTransformer::text(v); });
    show(LastActivity, selectedValue(hosts, [](Device *h) { return textValue(h->lastActivityDateText()); }), plain);

    if (hosts.size() == 1) {
        m_hostNameTextField->setText(hosts.first()->name());
        m_hostButton->setIcon(hosts.first()->image());
    } else {
        m_hostNameTextField->setText(hosts.isEmpty() ? tr("No Host selected") : tr("%n Hosts", nullptr, int(hosts.size())));
        m_hostButton->setIcon(QIcon());
    }
    const bool favorite = !hosts.isEmpty() && std::all_of(hosts.cbegin(), hosts.cend(), [](Device *h) {
        return h->isFavorite().toBool();
    });
    m_favoritesButton->setEnabled(!hosts.isEmpty());
    m_favoritesButton->setChecked(favorite);
    m_favoritesButton->setText(favorite ? QStringLiteral("★") : QStringLiteral("☆"));
    m_favoritesButton->setToolTip(favorite ? tr("Remove from Favorites") : tr("Add to Favorites"));
    if (!m_pointerOverHost)
        m_favoritesOpacity->setOpacity(favoritesButtonRestingOpacity());
    m_toolsButton->setEnabled(!hosts.isEmpty());
    refreshScanName();
    fitImageToWidth();
}

void HXHostDetailViewController::resizeEvent(QResizeEvent *event)
{
    HXViewController::resizeEvent(event);
    fitImageToWidth();
}

void HXHostDetailViewController::fitImageToWidth()
{
    constexpr int fullImage = 48;
    constexpr int smallImage = 24;
    const QMargins margins = layout()->contentsMargins();
    const int beside = margins.left() + layout()->spacing() + m_rows->minimumSizeHint().width() + margins.right();
    const int hostColumn = fullImage + 8 + m_hostLayout->horizontalSpacing() + m_hostNameTextField->minimumWidth();
    const int image = width() >= beside + hostColumn ? fullImage : smallImage;
    if (m_hostButton->iconSize().width() == image)
        return;
    m_hostButton->setIconSize(QSize(image, image));
    m_hostButton->setFixedSize(image + 8, image + 8);
}

void HXHostDetailViewController::refreshScanName()
{
    HXArrayController *controller = hostsArrayController();
    auto *host = controller ? qobject_cast<Device *>(controller->selectedObject()) : nullptr;
    Scan *scan = host ? host->scan() : nullptr;
    m_scanNameTextField->setText(scan ? scan->name().value_or(QString()) : QString());
}

void HXHostDetailViewController::toggleFavorite()
{
    HXArrayController *controller = hostsArrayController();
    if (!controller)
        return;
    const bool on = m_favoritesButton->isChecked();
    for (ManagedObject *object : controller->selectedObjects())
        if (auto *host = qobject_cast<Device *>(object); host && !host->isDeleted())
            host->setIsFavorite(on);
    refresh();
}

qreal HXHostDetailViewController::favoritesButtonRestingOpacity() const
{
    return m_pointerOverHost || m_favoritesButton->isChecked() || m_favoritesButton->hasFocus() ? 1.0 : 0.0;
}

bool HXHostDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    // A Tab stop the user cannot see would hide where the keyboard is.
    if (watched == m_favoritesButton && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_favoritesOpacity->setOpacity(favoritesButtonRestingOpacity());
    return HXViewController::eventFilter(watched, event);
}

void HXHostDetailViewController::fadeFavoritesButton(qreal to)
{
    auto *animation = new QPropertyAnimation(m_favoritesOpacity, "opacity", this);
    animation->setDuration(200);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HXHostDetailViewController::showToolsMenu()
{
    if (!m_hostMenu && ApplicationServices::shared())
        m_hostMenu = ApplicationServices::shared()->hostMenu();
    if (m_hostMenu && !m_hostMenu->isEmpty())
        m_hostMenu->exec(m_toolsButton->mapToGlobal(QPoint(0, m_toolsButton->height())));
}
