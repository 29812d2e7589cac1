#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class HXWelcomeToolbarButton;

// The welcome window of a first start (a store without scans): start with a scan of the
// current network, or continue without one. Both end the welcome state through the
// application delegate.
class HXWelcomeController : public QWidget
{
    Q_OBJECT

public:
    explicit HXWelcomeController(QWidget *parent = nullptr);

    // Whether some network is available; by default the interface list's answer.
    using NetworkAvailability = std::function<bool()>;

    QLabel *appIconImageView() const { return m_appIconImageView; }

public Q_SLOTS:
    void startFirstScan();
    void continueWithoutScan();

Q_SIGNALS:
    // The window was closed: by either answer (just before it is acted on), by Escape, its
    // close box or the window manager.
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend struct HXWelcomeControllerTestAccess;
    QLabel *m_appIconImageView = nullptr;
    HXWelcomeToolbarButton *m_startButton = nullptr;
    HXWelcomeToolbarButton *m_continueButton = nullptr;
    NetworkAvailability m_networkAvailable;
};
