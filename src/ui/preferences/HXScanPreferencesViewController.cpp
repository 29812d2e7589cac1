#include "HXScanPreferencesViewController.h"

#include "platform/UserDefaults.h"

#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace {
const QString kPingTimeout = QStringLiteral("PingTimeout");
const QString kMonitorInterval = QStringLiteral("MonitorIntervalKey");
} // namespace

HXScanPreferencesViewController::HXScanPreferencesViewController(QWidget *parent)
    : HXViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_pingTimeoutTextField = new QLabel(this);
    m_pingTimeoutTextField->setObjectName(QStringLiteral("pingTimeoutTextField"));
    m_pingTimeoutSlider = new QSlider(Qt::Horizontal, this);
    m_pingTimeoutSlider->setObjectName(QStringLiteral("pingTimeoutSlider"));
    m_pingTimeoutSlider->setRange(100, 5000);
    m_pingTimeoutSlider->setSingleStep(100);
    m_pingTimeoutSlider->setPageStep(500);
    m_pingTimeoutSlider->setTickInterval(500);
    m_pingTimeoutSlider->setTickPosition(QSlider::TicksBelow);
    m_intervalTextField = new QLabel(this);
    m_intervalTextField->setObjectName(QStringLiteral("defaultMonitoringIntervallTextField"));
    m_intervalSlider = new QSlider(Qt::Horizontal, this);
    m_intervalSlider->setObjectName(QStringLiteral("defaultMonitoringIntervallSlider"));
    m_intervalSlider->setTickPosition(QSlider::TicksBelow);
    m_pingTimeoutTextField->setBuddy(m_pingTimeoutSlider);
    m_intervalTextField->setBuddy(m_intervalSlider);
    layout->addWidget(m_pingTimeoutTextField);
    layout->addWidget(m_pingTimeoutSlider);
    layout->addSpacing(18);
    layout->addWidget(m_intervalTextField);
    layout->addWidget(m_intervalSlider);
    layout->addStretch(1);
    connect(m_pingTimeoutSlider, &QSlider::valueChanged, this, [this] { changePingTimeout(); });
    connect(m_intervalSlider, &QSlider::valueChanged, this, [this] { changeDefaultMonitoringIntervall(); });
}

QList<int> HXScanPreferencesViewController::sliderValues()
{
    return { 10, 30, 60, 120, 300, 600, 900, 1200, 1800, 2700, 3600, 5400, 7200, 10800, 14400, 18000, 21600, 25200,
        28800, 32400, 36000, 39600, 43200 };
}

QString HXScanPreferencesViewController::formatInterval(qint64 seconds)
{
    const qint64 h = seconds / 3600, m = (seconds % 3600) / 60, s = seconds % 60;
    QStringList parts;
    if (h)
        parts << (h == 1 ? tr("1 hour") : tr("%1 hours").arg(h));
    if (m)
        parts << (m == 1 ? tr("1 minute") : tr("%1 minutes").arg(m));
    if (s || parts.isEmpty())
        parts << (s == 1 ? tr("1 second") : tr("%1 seconds").arg(s));
    return parts.join(QStringLiteral(", "));
}

void HXScanPreferencesViewController::viewDidLoad()
{
    const QList<int> values = sliderValues();
    const QSignalBlocker block(m_intervalSlider);
    m_intervalSlider->setRange(0, int(values.size()) - 1);
    m_intervalSlider->setSingleStep(1);
    m_intervalSlider->setPageStep(1);
    m_intervalSlider->setTickInterval(1);
    // A stored interval outside the steps leaves the slider where it stands.
    const int position = int(values.indexOf(int(defaults()->integerForKey(kMonitorInterval))));
    if (position >= 0)
        m_intervalSlider->setValue(position);
}

void HXScanPreferencesViewController::viewWillAppear()
{
    showTimeout(defaults()->integerForKey(kPingTimeout));
    showInterval(defaults()->integerForKey(kMonitorInterval));
    const QSignalBlocker block(m_pingTimeoutSlider);
    m_pingTimeoutSlider->setValue(int(defaults()->integerForKey(kPingTimeout)));
}

void HXScanPreferencesViewController::showTimeout(qint64 ms)
{
    m_pingTimeoutTextField->setText(tr("Default &Timeout: %1 milliseconds").arg(ms));
}

void HXScanPreferencesViewController::showInterval(qint64 seconds)
{
    m_intervalTextField->setText(tr("Default &Monitoring Intervall: %1").arg(formatInterval(seconds)));
}

void HXScanPreferencesViewController::changePingTimeout()
{
    const int value = m_pingTimeoutSlider->value();
    defaults()->setInteger(value, kPingTimeout);
    showTimeout(value);
}

void HXScanPreferencesViewController::changeDefaultMonitoringIntervall()
{
    const int seconds = sliderValues().value(m_intervalSlider->value(), -1);
    if (seconds < 0)
        return;
    defaults()->setInteger(seconds, kMonitorInterval);
    showInterval(seconds);
}
