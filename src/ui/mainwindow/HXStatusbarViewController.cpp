#include "HXStatusbarViewController.h"

#include "HXStatusbarView.h"
#include "HXIcons.h"
#include "HXViewControllerManager.h"
#include "ui/widgets/Alert.h"
#include "model/entities/Scan.h"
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

namespace {
const QString kSelection = QStringLiteral("StatusDescriptionTextSelection");
} // namespace

HXStatusbarViewController::HXStatusbarViewController(QWidget *parent)
    : HXViewController(parent)
    , m_view(new HXStatusbarView(this))
{
    setObjectName(QStringLiteral("HXStatusbarViewController"));
    setFixedHeight(26);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_view);

    auto *layout = new QHBoxLayout(m_view);
    layout->setContentsMargins(10, 1, 6, 0);
    layout->setSpacing(8);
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
    layout->addWidget(m_offlineButton, 0, Qt::AlignVCenter);

    // Each text takes the width it needs, an empty one none; the room left over lies on either
    // side of the message, so the summary stays at the right edge. Where the room runs short the
    // message keeps its width (fitTexts): the status line gives way first, then the progress text.
    // A long status line loses its beginning: its end says when the next try comes.
    m_leftStatusTextField = new HXElidedLabel(m_view);
    m_leftStatusTextField->setObjectName(QStringLiteral("leftStatusTextField"));
    m_leftStatusTextField->setFont(small);
    m_leftStatusTextField->setElideMode(Qt::ElideLeft);
    m_leftStatusTextField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(m_leftStatusTextField);

    m_progressTextField = new HXElidedLabel(m_view);
    m_progressTextField->setObjectName(QStringLiteral("progressTextField"));
    m_progressTextField->setFont(small);
    m_progressTextField->setElideMode(Qt::ElideMiddle);
    m_progressTextField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_progressTextField->hide();
    layout->addWidget(m_progressTextField, 0, Qt::AlignVCenter);
    m_progressBar = new QProgressBar(m_view);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedSize(120, 10);
    m_progressBar->hide();
    layout->addWidget(m_progressBar, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    // Shown while a message is; elided at the end only when the window is too narrow for it,
    // the whole message then in the tool tip.
    m_toolCommandStatusTextField = new HXElidedLabel(m_view);
    m_toolCommandStatusTextField->setObjectName(QStringLiteral("toolCommandStatusTextField"));
    m_toolCommandStatusTextField->setFont(small);
    m_toolCommandStatusTextField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_messageOpacity = new QGraphicsOpacityEffect(m_toolCommandStatusTextField);
    m_messageOpacity->setOpacity(0.0);
    m_toolCommandStatusTextField->setGraphicsEffect(m_messageOpacity);
    m_toolCommandStatusTextField->hide();
    layout->addWidget(m_toolCommandStatusTextField);
    layout->addStretch(1);
    m_view->installEventFilter(this);

    m_statusTextButton = new QToolButton(m_view);
    m_statusTextButton->setObjectName(QStringLiteral("statusTextButton"));
    m_statusTextButton->setAutoRaise(true);
    m_statusTextButton->setFont(small);
    m_statusTextButton->setCursor(Qt::PointingHandCursor);
    m_statusTextButton->setToolTip(QStringLiteral("Click to show another summary"));
    layout->addWidget(m_statusTextButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    connect(m_statusTextButton, &QToolButton::clicked, this, &HXStatusbarViewController::toggleStatusbarText);
    // The summary's whole corner answers a click, not only its text.
    connect(m_view, &HXStatusbarView::clicked, this, [this, layout](const QPoint &position) {
        if (position.x() >= m_statusTextButton->geometry().left() - layout->spacing())
            toggleStatusbarText();
        else if (m_messageStays && m_messageAlpha == 1.0)
            hideToolCommandStatus();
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
    // The room that the other items leave at their natural widths; the status line and the
    // progress text share it, the progress text first.
    const int status = m_leftStatusTextField->isHidden() ? 0 : m_leftStatusTextField->sizeHint().width();
    const int progress = m_progressTextField->isHidden() ? 0 : m_progressTextField->sizeHint().width();
    const int others = m_view->layout()->sizeHint().width() - std::min(status, m_leftStatusTextField->maximumWidth())
        - std::min(progress, m_progressTextField->maximumWidth());
    const int room = std::max(m_view->width() - others, 0);
    m_progressTextField->setMaximumWidth(room);
    m_leftStatusTextField->setMaximumWidth(std::max(room - progress, 0));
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

qreal HXStatusbarViewController::toolCommandStatusAlpha() const
{
    return m_messageAlpha;
}

void HXStatusbarViewController::showToolCommandStatus(const QString &message, double duration)
{
    if (m_messageAlpha != 0.0 && !(m_messageStays && m_messageAlpha == 1.0))
        return;
    m_messageAlpha = 1.0;
    m_messageStays = duration <= 0;
    const int number = ++m_messageNumber;
    m_toolCommandStatusTextField->setText(message);
    m_toolCommandStatusTextField->show();
    m_toolCommandStatusTextField->setCursor(m_messageStays ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto *fadeIn = new QPropertyAnimation(m_messageOpacity, "opacity", this);
    fadeIn->setDuration(200);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    if (!m_messageStays)
        Clock::singleShot(qint64(duration * 1000), this, [this, number] {
            if (number == m_messageNumber)
                hideToolCommandStatus();
        });
}

void HXStatusbarViewController::hideToolCommandStatus()
{
    m_messageStays = false;
    m_toolCommandStatusTextField->unsetCursor();
    m_messageAlpha = 0.5; // fading: still taken
    auto *fadeOut = new QPropertyAnimation(m_messageOpacity, "opacity", this);
    fadeOut->setDuration(200);
    fadeOut->setEndValue(0.0);
    connect(fadeOut, &QPropertyAnimation::finished, this, [this] {
        m_messageAlpha = 0.0;
        m_toolCommandStatusTextField->hide(); // its room goes back to the other texts
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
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
