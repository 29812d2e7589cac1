#pragma once

#include "ui/mainwindow/HXViewController.h"

#include <QList>

class QLabel;
class QSlider;

// The scan pane: the default ping time-out ("PingTimeout", ms) and the default monitoring
// interval ("MonitorIntervalKey", s, one of the slider's 23 steps).
class HXScanPreferencesViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXScanPreferencesViewController(QWidget *parent = nullptr);

    static QList<int> sliderValues();
    // "1 hour, 30 minutes"
    static QString formatInterval(qint64 seconds);

    QSlider *pingTimeoutSlider() const { return m_pingTimeoutSlider; }
    QLabel *pingTimeoutTextField() const { return m_pingTimeoutTextField; }
    QSlider *defaultMonitoringIntervallSlider() const { return m_intervalSlider; }
    QLabel *defaultMonitoringIntervallTextField() const { return m_intervalTextField; }

    void changePingTimeout();
    void changeDefaultMonitoringIntervall();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void showTimeout(qint64 ms);
    void showInterval(qint64 seconds);

    QSlider *m_pingTimeoutSlider = nullptr;
    QLabel *m_pingTimeoutTextField = nullptr;
    QSlider *m_intervalSlider = nullptr;
    QLabel *m_intervalTextField = nullptr;
};
