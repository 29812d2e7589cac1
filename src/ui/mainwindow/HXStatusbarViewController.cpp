#include "HXStatusbarViewController.h"

#include "HXStatusbarView.h"
#include "HXIcons.h"
#include "HXViewControllerManager.h"
#include "ui/widgets/Alert.h"
#include "model/entities/Scan.h"
#include "model/store/StoreReads.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/models/HXTreeController.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <climits>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kSelection = QStringLiteral("StatusDescriptionTextSelection");
constexpr int kOneLineHeight = 26;
constexpr int kTwoLinesHeight = 46;
} // namespace

HXStatusbarViewController::HXStatusbarViewController(QWidget *parent)
    : HXViewController(parent)
    , m_view(new HXStatusbarView(this))
{
    setObjectName(QStringLiteral("HXStatusbarViewController"));
    setFixedHeight(kOneLineHeight);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_view);

    // The texts share one line while they fit; otherwise a message takes a second line below.
    auto *lines = new QVBoxLayout(m_view);
    lines->setContentsMargins(10, 1, 6, 0);
    lines->setSpacing(0);
    m_topLine = new QHBoxLayout;
    m_topLine->setSpacing(8);
    lines->addLayout(m_topLine, 1);
    m_messageLine = new QHBoxLayout;
    m_messageLine->setContentsMargins(0, 0, 0, 4);
    m_messageLine->setSpacing(8);
    m_messageLine->addStretch(1);
    lines->addLayout(m_messageLine);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);

    m_offlineButton = new QToolButton(m_view);
    m_offlineButton->setObjectName(QStringLiteral("offlineButton"));
    m_offlineButton->setAutoRaise(true);
    m_offlineButton->setIcon(hxicons::themeIcon(QStringLiteral("network-offline")));
    m_offlineButton->setIconSize(QSize(14, 14));
    m_offlineButton->setToolTip(QStringLiteral("No active network interface: click for details"));
    m_offlineButton->setCursor(Qt::PointingHandCursor);
    m_offlineButton->hide();
    connect(m_offlineButton, &QToolButton::clicked, this, &HXStatusbarViewController::showOfflineAlert);
    m_topLine->addWidget(m_offlineButton, 0, Qt::AlignVCenter);

    // Shown while the store's reads fail.
    m_readErrorButton = new QToolButton(m_view);
    m_readErrorButton->setObjectName(QStringLiteral("readErrorButton"));
    m_readErrorButton->setAutoRaise(true);
    m_readErrorButton->setFont(small);
    m_readErrorButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_readErrorButton->setIcon(hxicons::themeIcon(QStringLiteral("dialog-warning")));
    m_readErrorButton->setIconSize(QSize(14, 14));
    m_readErrorButton->setText(QStringLiteral("The disk could not read Halvexo's saved data"));
    m_readErrorButton->setToolTip(QStringLiteral("Click for details"));
    m_readErrorButton->setCursor(Qt::PointingHandCursor);
    m_readErrorButton->setVisible(StoreReads::instance()->failing());
    connect(m_readErrorButton, &QToolButton::clicked, this, &HXStatusbarViewController::showReadErrorAlert);
    connect(StoreReads::instance(), &StoreReads::failingChanged, m_readErrorButton, &QWidget::setVisible);
    m_topLine->addWidget(m_readErrorButton, 0, Qt::AlignVCenter);

    // Each text takes the width it needs, an empty one none; the room left over lies on either
    // side of the message, so the summary stays at the right edge. Where the room runs short
    // the message moves to its own line (fitTexts); on a line still too short the status line
    // gives way first, then the progress text. A long status line is cut at its end: its start
    // says what it is about.
    m_leftStatusTextField = new HXElidedLabel(m_view);
    m_leftStatusTextField->setObjectName(QStringLiteral("leftStatusTextField"));
    m_leftStatusTextField->setFont(small);
    m_leftStatusTextField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_topLine->addWidget(m_leftStatusTextField);

    m_progressTextField = new HXElidedLabel(m_view);
    m_progressTextField->setObjectName(QStringLiteral("progressTextField"));
    m_progressTextField->setFont(small);
    m_progressTextField->setElideMode(Qt::ElideMiddle);
    m_progressTextField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_progressTextField->hide();
    m_topLine->addWidget(m_progressTextField, 0, Qt::AlignVCenter);
    m_progressBar = new QProgressBar(m_view);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedSize(120, 10);
    m_progressBar->hide();
    m_topLine->addWidget(m_progressBar, 0, Qt::AlignVCenter);
    m_topLine->addStretch(1);

    // The message and, for one that stays, the button that dismisses it; shown while a message
    // is. The message is elided at the end only when its own line is too short for it, the
    // whole message then in the tool tip.
    m_messageBox = new QWidget(m_view);
    m_messageBox->setObjectName(QStringLiteral("messageBox"));
    auto *messageLayout = new QHBoxLayout(m_messageBox);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(2);
    m_toolCommandStatusTextField = new HXElidedLabel(m_messageBox);
    m_toolCommandStatusTextField->setObjectName(QStringLiteral("toolCommandStatusTextField"));
    m_toolCommandStatusTextField->setFont(small);
    m_toolCommandStatusTextField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    messageLayout->addWidget(m_toolCommandStatusTextField);
    m_dismissButton = new QToolButton(m_messageBox);
    m_dismissButton->setObjectName(QStringLiteral("dismissMessageButton"));
    m_dismissButton->setAutoRaise(true);
    m_dismissButton->setIcon(hxicons::themeIcon(QStringLiteral("window-close")));
    m_dismissButton->setIconSize(QSize(10, 10));
    m_dismissButton->setFixedSize(16, 16);
    m_dismissButton->setToolTip(QStringLiteral("Dismiss this message"));
    m_dismissButton->setAccessibleName(QStringLiteral("Dismiss message"));
    m_dismissButton->hide();
    connect(m_dismissButton, &QToolButton::clicked, this, &HXStatusbarViewController::dismissToolCommandStatus);
    messageLayout->addWidget(m_dismissButton, 0, Qt::AlignVCenter);
    m_messageOpacity = new QGraphicsOpacityEffect(m_messageBox);
    m_messageOpacity->setOpacity(0.0);
    m_messageBox->setGraphicsEffect(m_messageOpacity);
    m_messageBox->hide();
    m_messageSlot = m_topLine->count();
    m_topLine->addWidget(m_messageBox);
    m_topLine->addStretch(1);
    m_view->installEventFilter(this);

    m_statusTextButton = new QToolButton(m_view);
    m_statusTextButton->setObjectName(QStringLiteral("statusTextButton"));
    m_statusTextButton->setAutoRaise(true);
    m_statusTextButton->setFont(small);
    m_statusTextButton->setCursor(Qt::PointingHandCursor);
    m_statusTextButton->setToolTip(QStringLiteral("Click to show another summary"));
    m_topLine->addWidget(m_statusTextButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    connect(m_statusTextButton, &QToolButton::clicked, this, &HXStatusbarViewController::toggleStatusbarText);
    // The summary's whole corner answers a click, not only its text.
    connect(m_view, &HXStatusbarView::clicked, this, [this](const QPoint &position) {
        if (position.y() <= m_topLine->geometry().bottom()
            && position.x() >= m_statusTextButton->geometry().left() - m_topLine->spacing())
            toggleStatusbarText();
        else if (m_messageStays && m_messageAlpha == 1.0)
            dismissToolCommandStatus();
    });
}

bool HXStatusbarViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        fitTexts();
    return HXViewController::eventFilter(watched, event);
}

void HXStatusbarViewController::fitTexts()
{
    // The widths the items of the first line need, the message's apart.
    const int spacing = m_topLine->spacing();
    int needed = 0;
    int items = 0;
    for (QWidget *item : { static_cast<QWidget *>(m_offlineButton), static_cast<QWidget *>(m_readErrorButton),
             static_cast<QWidget *>(m_leftStatusTextField),
             static_cast<QWidget *>(m_progressTextField), static_cast<QWidget *>(m_progressBar),
             static_cast<QWidget *>(m_statusTextButton) })
        if (!item->isHidden()) {
            needed += item->sizeHint().width();
            ++items;
        }
    needed += spacing * std::max(items - 1, 0);
    const QMargins margins = m_view->layout()->contentsMargins();
    const int room = std::max(m_view->width() - margins.left() - margins.right(), 0);
    const bool message = !m_messageBox->isHidden();
    const int messageNeeds = message ? m_messageBox->sizeHint().width() + 2 * spacing : 0;
    setMessageOnItsOwnLine(message && needed + messageNeeds > room);

    // The room the first line leaves its texts; the progress text takes it first.
    const int status = m_leftStatusTextField->isHidden() ? 0 : m_leftStatusTextField->sizeHint().width();
    const int progress = m_progressTextField->isHidden() ? 0 : m_progressTextField->sizeHint().width();
    const int others = needed - status - progress + (m_messageOnItsOwnLine ? 0 : messageNeeds);
    const int textRoom = std::max(room - others, 0);
    m_progressTextField->setMaximumWidth(textRoom);
    m_leftStatusTextField->setMaximumWidth(std::max(textRoom - progress, 0));
    // The layout has laid the lines out with the former widths already (it sees a resize or a
    // layout request before this filter does): again now where they changed, not an event later.
    m_view->layout()->activate();
}

void HXStatusbarViewController::setMessageOnItsOwnLine(bool ownLine)
{
    if (ownLine == m_messageOnItsOwnLine)
        return;
    m_messageOnItsOwnLine = ownLine;
    if (ownLine) {
        m_topLine->removeWidget(m_messageBox);
        m_messageLine->insertWidget(0, m_messageBox);
    } else {
        m_messageLine->removeWidget(m_messageBox);
        m_topLine->insertWidget(m_messageSlot, m_messageBox);
    }
    setFixedHeight(ownLine ? kTwoLinesHeight : kOneLineHeight);
}

void HXStatusbarViewController::viewDidLoad()
{
    HXViewController::viewDidLoad();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::StatusbarViewController, this);
    m_messageOpacity->setOpacity(0.0);
    m_messageAlpha = 0.0;
    bindStatusText();
}

// ---- summary button -----------------------------------------------------------------------

void HXStatusbarViewController::bindStatusText()
{
    disconnect(m_summaryBinding);
    m_summaryKey.clear();
    m_statusTextButton->setText(QString());
    const qint64 selection = defaults()->integerForKey(kSelection);
    if (selection < 1 || selection > 3) {
        hxLog(QStringLiteral("WARNING: #ndz&7dO"));
        return;
    }
    m_summaryKey = QStringLiteral("descriptionText%1").arg(selection);
    if (HXTreeController *tree = scansTreeController()) {
        m_summaryBinding = connect(tree, &HXTreeController::selectionValueChanged, this, [this](const QString &key) {
            if (key.isEmpty() || key == m_summaryKey)
                updateSummary();
        });
    }
    updateSummary();
}

void HXStatusbarViewController::updateSummary()
{
    HXTreeController *tree = scansTreeController();
    ManagedObject *selected = tree ? tree->selectedObject() : nullptr;
    // A count of many hosts' pings runs meanwhile: the text comes with its answer.
    if (auto *scan = qobject_cast<Scan *>(selected); scan && m_summaryKey == QLatin1String("descriptionText1")) {
        m_statusTextButton->setText(scan->descriptionText1WithoutWaiting().value_or(QString()));
        return;
    }
    const QVariant value = selected && !m_summaryKey.isEmpty() ? selected->value(m_summaryKey) : QVariant();
    m_statusTextButton->setText(value.toString());
}

void HXStatusbarViewController::toggleStatusbarText()
{
    const qint64 selection = defaults()->integerForKey(kSelection);
    defaults()->setInteger(selection == 3 ? 1 : selection + 1, kSelection);
    bindStatusText();
}

// ---- status line --------------------------------------------------------------------------

void HXStatusbarViewController::viewWillAppear()
{
    disconnect(m_statusBinding);
    if (HXTreeController *tree = scansTreeController()) {
        m_statusBinding = connect(tree, &HXTreeController::selectionValueChanged, this, [this](const QString &key) {
            if (key.isEmpty() || key == QLatin1String("statusText"))
                updateStatusText();
        });
    }
    updateStatusText();
    disconnect(m_interfaceBinding);
    if (DDNetworkInterfaceInfo *info = interfaceInfo())
        m_interfaceBinding = connect(info, &DDNetworkInterfaceInfo::valueChanged, this,
            &HXStatusbarViewController::updateOfflineButton);
    updateOfflineButton();
    HXViewController::viewWillAppear();
}

void HXStatusbarViewController::updateOfflineButton()
{
    DDNetworkInterfaceInfo *info = interfaceInfo();
    m_offlineButton->setVisible(info && !info->anyNetworkIsAvailable());
}

void HXStatusbarViewController::viewDidDisappear()
{
    disconnect(m_statusBinding);
    disconnect(m_interfaceBinding);
    HXViewController::viewDidDisappear();
}

void HXStatusbarViewController::updateStatusText()
{
    HXTreeController *tree = scansTreeController();
    ManagedObject *selected = tree ? tree->selectedObject() : nullptr;
    const QString text = selected ? selected->value(QStringLiteral("statusText")).toString()
                                  : QStringLiteral("Loading Scan Data");
    m_leftStatusTextField->setText(text);
    m_leftStatusTextField->setVisible(!text.isEmpty()); // nor the spacing beside it
}

// ---- progress -----------------------------------------------------------------------------

void HXStatusbarViewController::showProgress(const QString &text, qint64 done, qint64 total)
{
    m_progressTextField->setText(text);
    m_progressBar->setRange(0, int(std::min<qint64>(total, INT_MAX)));
    m_progressBar->setValue(int(std::min<qint64>(done, INT_MAX)));
    m_progressTextField->show();
    m_progressBar->show();
}

void HXStatusbarViewController::hideProgress()
{
    m_progressTextField->hide();
    m_progressBar->hide();
}

// ---- messages -----------------------------------------------------------------------------

void HXStatusbarViewController::showToolCommandStatus(const QString &message, double duration)
{
    if (m_messageAlpha != 0.0 && !(m_messageStays && m_messageAlpha == 1.0))
        return;
    m_messageAlpha = 1.0;
    m_messageStays = duration <= 0;
    const int number = ++m_messageNumber;
    m_toolCommandStatusTextField->setText(message);
    m_dismissButton->setVisible(m_messageStays);
    m_messageBox->show();
    m_toolCommandStatusTextField->setCursor(m_messageStays ? Qt::PointingHandCursor : Qt::ArrowCursor);
    fade(1.0);
    // On screen once the event loop has run: from then on a command the user starts replaces it.
    m_messageSettled = false;
    QMetaObject::invokeMethod(
        this,
        [this, number] {
            if (number == m_messageNumber)
                m_messageSettled = true;
        },
        Qt::QueuedConnection);
    if (!m_messageStays)
        Clock::singleShot(qint64(duration * 1000), this, [this, number] {
            if (number == m_messageNumber)
                hideToolCommandStatus();
        });
}

void HXStatusbarViewController::hideToolCommandStatus()
{
    if (m_messageAlpha == 0.0)
        return;
    m_messageStays = false;
    m_toolCommandStatusTextField->unsetCursor();
    m_messageAlpha = 0.5; // fading: still taken
    QPropertyAnimation *fadeOut = fade(0.0);
    connect(fadeOut, &QPropertyAnimation::finished, this, [this] {
        m_messageAlpha = 0.0;
        m_messageBox->hide(); // its room goes back to the other texts
    });
}

void HXStatusbarViewController::dismissToolCommandStatus()
{
    if (m_messageAlpha == 0.0)
        return;
    ++m_messageNumber; // its timers are void
    if (m_fade)
        m_fade->stop();
    m_messageOpacity->setOpacity(0.0);
    m_messageAlpha = 0.0;
    m_messageStays = false;
    m_toolCommandStatusTextField->unsetCursor();
    m_messageBox->hide();
}

void HXStatusbarViewController::commandStarted()
{
    // The message a command shows as it starts stays; one that was on screen before goes.
    if (m_messageSettled)
        dismissToolCommandStatus();
}

QPropertyAnimation *HXStatusbarViewController::fade(qreal opacity)
{
    if (m_fade)
        m_fade->stop();
    m_fade = new QPropertyAnimation(m_messageOpacity, "opacity", this);
    m_fade->setDuration(200);
    m_fade->setEndValue(opacity);
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
    return m_fade;
}

void HXStatusbarViewController::showReadErrorAlert()
{
    const StoreReads *reads = StoreReads::instance();
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = QStringLiteral("The disk could not read Halvexo's saved data.");
    alert.informativeText
        = QStringLiteral("The disk that holds %1 reported an error while reading it (%2): the disk may be failing, or "
                         "its connection was interrupted. Hosts whose data could not be read show no status and are "
                         "not counted; nothing is changed for them. They show again as soon as the disk reads again.")
              .arg(HXLog::dataFolder(), reads->failure());
    alert.buttons = { QStringLiteral("OK") };
    alert.parent = window();
    Alert::run(alert);
}

void HXStatusbarViewController::showOfflineAlert()
{
    AlertRequest alert;
    alert.style = AlertRequest::Informational;
    alert.message = QStringLiteral("No active interface has been found.");
    alert.informativeText
        = QStringLiteral("Please verify that your network connection is working before using the scan function.");
    alert.buttons = { QStringLiteral("OK") };
    alert.parent = window();
    Alert::run(alert);
}
