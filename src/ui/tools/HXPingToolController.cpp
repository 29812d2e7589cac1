#include "HXPingToolController.h"

#include "HXNetworkToolsViewController.h"
#include "HXPingChartView.h"
#include "model/Localization.h"
#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/MainThread.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/ValueTransformers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kPingToolIntervalSeconds = QStringLiteral("pingToolIntervalSeconds");
const QString kPingToolIsLimited = QStringLiteral("pingToolIsLimited");
const QString kPingToolNumberOfPings = QStringLiteral("pingToolNumberOfPings");
// Seconds between two pings for a host without its own setting.
constexpr double kDefaultPingInterval = 1.0;

} // namespace

HXPingToolController::~HXPingToolController()
{
    // Sweeps report to this tool through a guarded pointer; the queue drains before it goes.
    m_toolsOperationQueue.cancelAllOperations();
}

void HXPingToolController::buildPage(QWidget *page)
{
    m_pings = new HXArrayController(this);
    m_pings->setObjectName(QStringLiteral("pingsArrayController"));

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // Two rows, so that the options keep their texts in a narrow inspector.
    auto *options = new QGridLayout;
    m_pingIntervalField = new QDoubleSpinBox(page);
    m_pingIntervalField->setObjectName(QStringLiteral("pingIntervalField"));
    m_pingIntervalField->setRange(0.1, 3600);
    m_pingIntervalField->setDecimals(1);
    m_pingIntervalField->setSuffix(QStringLiteral(" s"));
    m_pingIntervalField->setValue(kDefaultPingInterval);
    m_pingLimitedCheckBox = new QCheckBox(hxLocalized("Stop after"), page);
    m_pingLimitedCheckBox->setObjectName(QStringLiteral("pingLimitedCheckBox"));
    m_pingCountField = new QSpinBox(page);
    m_pingCountField->setObjectName(QStringLiteral("pingCountField"));
    m_pingCountField->setRange(1, 100000);
    m_pingCountField->setValue(10);
    options->addWidget(new QLabel(hxLocalized("Every"), page), 0, 0);
    options->addWidget(m_pingIntervalField, 0, 1);
    options->addWidget(m_pingLimitedCheckBox, 1, 0);
    options->addWidget(m_pingCountField, 1, 1);
    options->setColumnStretch(2, 1);
    layout->addLayout(options);

    m_pingChartView = new HXPingChartView(page);
    m_pingChartView->setMinimumHeight(130);
    m_pingImageMenu = new QMenu(m_pingChartView);
    m_pingImageMenu->setObjectName(QStringLiteral("pingImageMenu"));
    QAction *exportImage = m_pingImageMenu->addAction(hxLocalized("Save Chart as Image…"));
    exportImage->setObjectName(QStringLiteral("exportPingImage"));
    connect(exportImage, &QAction::triggered, this, &HXPingToolController::exportPingImage);
    m_pingChartView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pingChartView, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { m_pingImageMenu->popup(m_pingChartView->mapToGlobal(pos)); });
    layout->addWidget(m_pingChartView, 2);

    m_pings->contentModel()->setColumns(
        { { QStringLiteral("date"), hxLocalized("Date") }, { QStringLiteral("time"), hxLocalized("Time") } });
    m_pings->contentModel()->setDataFunction([](ManagedObject *object, int column, int role) -> QVariant {
        auto *ping = static_cast<Ping *>(object);
        if (role == Qt::DisplayRole) {
            if (column == 0)
                return QLocale().toString(ping->date().toLocalTime(), QLocale::ShortFormat);
            return HXHostResponseTimeTransformer().transformedValue(ping->time());
        }
        if (role == Qt::ForegroundRole && column == 1)
            return ping->color() == QColor(Qt::white) ? QVariant() : QVariant(ping->color().darker(130));
        if (role == Qt::TextAlignmentRole && column == 1)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    });
    m_pings->setSortDescriptors({ { QStringLiteral("date"), false, SortDescriptor::Default } });
    m_pingsTableView = pane()->makeTable(m_pings, page, 0);
    m_pingsTableView->setObjectName(QStringLiteral("pingsTableView"));
    m_pingsTableView->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_pingsTableView->addAction(pane()->modelLookupAction());
    auto *clear = new QPushButton(hxLocalized("Clear"), page);
    clear->setObjectName(QStringLiteral("pingsClearButton"));
    connect(clear, &QPushButton::clicked, this, &HXPingToolController::cleatPingsList);
    layout->addWidget(m_pingsTableView, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear);
    layout->addLayout(buttons);

    // A value is taken when typing ends (Return, leaving the field), so that the host's echo
    // of a partly typed number does not rewrite the field under the cursor.
    for (QAbstractSpinBox *field : std::initializer_list<QAbstractSpinBox *> { m_pingIntervalField, m_pingCountField })
        field->setKeyboardTracking(false);
    connect(m_pingIntervalField, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (Device *host = m_updatingControls ? nullptr : pane()->selectedDevice())
            host->setValueForKey(kPingToolIntervalSeconds, value);
    });
    connect(m_pingLimitedCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (Device *host = m_updatingControls ? nullptr : pane()->selectedDevice())
            host->setPingToolIsLimited(on);
    });
    connect(m_pingCountField, &QSpinBox::valueChanged, this, [this](int value) {
        if (Device *host = m_updatingControls ? nullptr : pane()->selectedDevice())
            host->setValueForKey(kPingToolNumberOfPings, value);
    });
}

void HXPingToolController::paneDidLoad(ManagedObjectContext *context)
{
    m_pings->setContext(context);
    connect(m_pings, &HXArrayController::selectionChanged, this, &HXPingToolController::updateChart);
}

QStringList HXPingToolController::observedHostKeys() const
{
    return { kPingToolIntervalSeconds, kPingToolIsLimited, kPingToolNumberOfPings,
        QStringLiteral("pingToolCompletedNumberOfPings") };
}

void HXPingToolController::showContent(const QList<Device *> &hosts)
{
    QList<ManagedObject *> pings;
    for (Device *host : hosts)
        for (Ping *ping : host->pings())
            pings << ping;
    m_pings->setContent(pings);
    m_pings->processPendingChanges();
    if (m_doesSelectNewPings) {
        QList<ManagedObject *> returned;
        for (const QPointer<Ping> &ping : std::as_const(m_returnedPings))
            if (ping && !ping->isDeleted())
                returned << ping.data();
        m_pings->setSelectedObjects(returned);
    }
}

void HXPingToolController::showHostOptions(Device *host)
{
    m_updatingControls = true;
    for (QWidget *w : std::initializer_list<QWidget *> { m_pingIntervalField, m_pingLimitedCheckBox, m_pingCountField })
        w->setEnabled(host != nullptr);
    if (host) {
        const QVariant interval = host->value(kPingToolIntervalSeconds);
        m_pingIntervalField->setValue(interval.isNull() ? kDefaultPingInterval : interval.toDouble());
        m_pingLimitedCheckBox->setChecked(host->value(kPingToolIsLimited).toBool());
        m_pingCountField->setValue(host->pingToolNumberOfPings().toInt());
    }
    m_pingCountField->setEnabled(host && m_pingLimitedCheckBox->isChecked());
    m_updatingControls = false;
}

QString HXPingToolController::status(Device *host, bool running) const
{
    if (running && host->value(kPingToolIsLimited).toBool())
        return hxLocalized("Ping %1 of %2")
            .replace(QLatin1String("%1"), QString::number(host->pingToolCompletedNumberOfPings()))
            .replace(QLatin1String("%2"), host->pingToolNumberOfPings().toString());
    return HXNetworkToolController::status(host, running);
}

void HXPingToolController::storeShownDefaults(Device *host)
{
    storeIfUnset(host, kPingToolIntervalSeconds, kDefaultPingInterval);
    storeIfUnset(host, kPingToolNumberOfPings, host->pingToolNumberOfPings());
}

void HXPingToolController::start(Device *host)
{
    m_pings->setSelectedObjects({});
    setDoesSelectNewPings(true);
    m_returnedPings.clear();
    pingSelectedHost(host);
}

void HXPingToolController::updateChart()
{
    QList<Ping *> selected;
    for (ManagedObject *object : m_pings->selectedObjects())
        if (auto *ping = qobject_cast<Ping *>(object))
            selected << ping;
    // In the table's order: newest first.
    std::stable_sort(selected.begin(), selected.end(), [](Ping *a, Ping *b) { return a->date() > b->date(); });
    m_pingChartView->setPings(selected);
}

void HXPingToolController::setDoesSelectNewPings(bool value)
{
    const bool changed = m_doesSelectNewPings != value;
    m_doesSelectNewPings = value;
    if (value) {
        m_returnedPings.clear();
        m_pings->setSelectedObjects({});
    }
    if (changed)
        Q_EMIT doesSelectNewPingsChanged(value);
}

QList<Ping *> HXPingToolController::returnedPings() const
{
    QList<Ping *> out;
    for (const QPointer<Ping> &ping : m_returnedPings)
        if (ping)
            out << ping.data();
    return out;
}

// The host a cycle was started for: what its sweep reports is that host's, whatever other host
// of the scan has the same address.
Device *HXPingToolController::hostPingedBy(DDSimpleMassivePing *sweep) const
{
    return m_pingedHosts.value(sweep);
}

// ---- cycles --------------------------------------------------------------------------------------

void HXPingToolController::pingSelectedHost(Device *host)
{
    if (!host || host->isDeleted())
        return;
    if (pane()->selectedDevice() != host) {
        host->setIsRunningANetworkTool(false);
        return;
    }
    if (!host->isRunningANetworkTool()) {
        setDoesSelectNewPings(false);
        return;
    }
    const QVariant interval = host->value(kPingToolIntervalSeconds);
    const QDateTime last = host->pingToolLastPingDate();
    if (last.isValid() && !interval.isNull()) {
        const double elapsed = last.msecsTo(Clock::now()) / 1000.0;
        if (elapsed < interval.toDouble()) {
            hxLog(QStringLiteral("WARNING: #rtkjPPP8 - %1 < %2").arg(elapsed).arg(interval.toDouble()));
            return;
        }
    }
    const PingTargetList targets = host->pingDictionary();
    Scan *scan = pane()->scansTreeController() ? pane()->scansTreeController()->selectedScan() : nullptr;
    if (targets.isEmpty() || !scan) {
        host->setIsRunningANetworkTool(false);
        return;
    }
    if (host->value(kPingToolIsLimited).toBool())
        host->setPingToolCompletedNumberOfPings(host->pingToolCompletedNumberOfPings() + 1);
    auto *sweep = new DDSimpleMassivePing(QVariant::fromValue(scan->objectID()), scan->timeout() / 1000.0, true, this);
    host->setPingToolLastPingDate(Clock::now());
    m_pingedHosts.insert(sweep, host);
    connect(sweep, &QObject::destroyed, this, [this, sweep] { m_pingedHosts.remove(sweep); });
    QPointer<DDSimpleMassivePing> guarded(sweep);
    const QVariantList list = pingtarget::toVariantList(targets);
    m_toolsOperationQueue.addOperation([guarded, list] {
        DDSimpleMassivePing *run = nullptr;
        MainThread::runAndWait([&] { run = guarded.data(); });
        if (!run)
            return;
        run->runWithHostNames(list);
        // After every report of the run.
        MainThread::post([guarded] {
            if (guarded)
                guarded->deleteLater();
        });
    });
}

void HXPingToolController::simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *sweep,
    const QString &address, const QString &, const QVariant &pingTime, const QString &originalScanIdentifier,
    const QVariant &)
{
    massivePingDidSucceed(sweep, address, pingTime, originalScanIdentifier);
}

void HXPingToolController::simpleMassivePingDidFailToPingAddress(
    DDSimpleMassivePing *sweep, const QString &, const QVariant &, const QString &)
{
    massivePingDidFail(sweep);
}

// Its request went to a MAC the kernel had not confirmed since (another network's, maybe), and
// the kernel did not decide in time: nothing is recorded, and the next cycle asks again.
void HXPingToolController::simpleMassivePingCouldNotTellAddress(
    DDSimpleMassivePing *sweep, const QString &, const QVariant &, const QString &)
{
    Device *host = hostPingedBy(sweep);
    if (host && !host->isDeleted() && !host->willBeDeleted())
        armNextCycle(host);
}

void HXPingToolController::massivePingDidSucceed(
    DDSimpleMassivePing *sweep, const QString &address, const QVariant &pingTime, const QString &scanIdentifier)
{
    Device *host = hostPingedBy(sweep);
    if (!host) {
        // The host went with its cycle under way.
        hxLog(
            QStringLiteral("WARNING: #2387bdu (") + address + QLatin1Char(' ') + scanIdentifier + QStringLiteral(")"));
        return;
    }
    if (host->isDeleted() || host->willBeDeleted())
        return;
    if (pingTime.toDouble() == 0.0 && host->lastActivePing())
        host->addPing(-1);
    else
        host->addPing(pingTime);
    afterEachResult(host);
}

void HXPingToolController::massivePingDidFail(DDSimpleMassivePing *sweep)
{
    Device *host = hostPingedBy(sweep);
    if (!host)
        return;
    if (host->isDeleted()) {
        hxLog(QStringLiteral("WARNING: #27T83rh"));
        return;
    }
    if (host->willBeDeleted()) {
        hxLog(QStringLiteral("WARNING: #27h3zUuwn"));
        host->setIsRunningANetworkTool(false);
        return;
    }
    // Silence is a failure only for a host that has answered before.
    host->addPing(host->lastActivePing() ? -1 : 0);
    afterEachResult(host);
}

void HXPingToolController::afterEachResult(Device *host)
{
    if (Ping *ping = host->lastPing())
        m_returnedPings << ping;
    if (m_doesSelectNewPings)
        pane()->refreshContent();
    armNextCycle(host);
}

void HXPingToolController::armNextCycle(Device *host)
{
    const QVariant interval = host->value(kPingToolIntervalSeconds);
    if (interval.isNull()) {
        // No further cycle: the run has ended.
        if (host->isRunningANetworkTool())
            host->setIsRunningANetworkTool(false);
        return;
    }
    // s is the time from now back to the cycle's start (negative): the next cycle waits the
    // interval plus the time this one took, so cycles start the interval plus twice that apart.
    const QDateTime last = host->pingToolLastPingDate();
    const double s = last.isValid() ? Clock::now().msecsTo(last) / 1000.0 : -0.0;
    if (s >= interval.toDouble()) {
        pingSelectedHost(host);
        return;
    }
    QPointer<Device> guarded(host);
    const qint64 delayMs = std::llround((interval.toDouble() - s) * 1000.0);
    Clock::singleShot(delayMs, this, [this, guarded] {
        if (guarded)
            pingSelectedHost(guarded);
    });
}

// ---- copying, clearing, chart export --------------------------------------------------------------

void HXPingToolController::copyResults(QClipboard *clipboard)
{
    QStringList lines;
    QList<Ping *> pings;
    for (ManagedObject *object : m_pings->clickedOrSelectedObjects())
        if (auto *ping = qobject_cast<Ping *>(object))
            pings << ping;
    if (pings.isEmpty())
        return;
    if (Device *host = pings.first()->host(); host && !host->name().isEmpty())
        lines << host->name() + QLatin1Char(':');
    const QLocale locale;
    for (auto it = pings.crbegin(); it != pings.crend(); ++it) {
        Ping *ping = *it;
        QString line = locale.toString(ping->date().toLocalTime().date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(ping->date().toLocalTime().time(), QLocale::LongFormat) + QLatin1Char(':');
        if (!ping->time().isNull())
            line += QLatin1Char(' ') + formattedTime(ping->time());
        lines << line;
    }
    double min = 0, max = 0, sum = 0;
    int count = 0;
    for (Ping *ping : std::as_const(pings)) {
        const QVariant t = ping->unsingendTime();
        if (t.isNull())
            continue;
        const double v = t.toDouble();
        min = count ? std::min(min, v) : v;
        max = count ? std::max(max, v) : v;
        sum += v;
        ++count;
    }
    if (count > 0) {
        const QString bar = QStringLiteral("|") + QChar(0x00A0);
        lines << hxLocalized("Min:") + QLatin1Char(' ') + formattedTime(min) + QStringLiteral("  ") + bar
                + hxLocalized("Avg:") + QLatin1Char(' ') + formattedTime(sum / count) + QLatin1Char(' ') + bar
                + hxLocalized("Max:") + QLatin1Char(' ') + formattedTime(max);
    }
    clipboard->setText(lines.join(QLatin1Char('\n')));
}

void HXPingToolController::selectAll()
{
    m_pings->setSelectedObjects(m_pings->arrangedObjects());
}

void HXPingToolController::cleatPingsList()
{
    ManagedObjectContext *context = pane()->managedObjectContext();
    if (!context)
        return;
    // Per host: everything shown but its newest ping, which keeps its state.
    for (Device *host : pane()->selectedDevices()) {
        host->removeObservers();
        host->setIsLogging(false);
        QList<Ping *> shown;
        for (ManagedObject *object : m_pings->arrangedObjects())
            if (auto *ping = qobject_cast<Ping *>(object); ping && ping->host() == host)
                shown << ping;
        Ping *keep = host->lastPing();
        if (shown.size() >= 3 && keep)
            for (Ping *ping : shown.mid(1))
                if (ping != keep)
                    context->deleteObject(ping);
        host->setIsLogging(true);
        host->addObservers();
    }
    m_returnedPings.clear();
    pane()->refreshContent();
}

void HXPingToolController::exportPingImage()
{
    FilePanelRequest request;
    request.title = hxLocalized("Save Ping Chart as Image");
    request.proposedName = QStringLiteral("Ping.jpg");
    request.suffix = QStringLiteral("jpg");
    request.prompt = hxLocalized("Save");
    request.parent = pane()->window();
    QPointer<HXPingToolController> self(this);
    const QString file = FilePanel::run(request);
    if (self && !file.isEmpty())
        exportPingChart(file);
}

bool HXPingToolController::exportPingChart(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const QImage image = m_pingChartView->snapshotImage();
    if (image.isNull())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG", 80)) {
        hxLog(QStringLiteral("ERRROR: #3fniepos -") + file.errorString());
        return false;
    }
    return true;
}
