#include "HXWelcomeController.h"

#include "ui/widgets/Alert.h"
#include "AppDelegate.h"
#include "HXWelcomeToolbarButton.h"
#include "model/InterfaceInfoProvider.h"
#include "net/DDNetworkInterfaceInfo.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

HXWelcomeController::HXWelcomeController(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("WelcomeWindow"));
    setWindowTitle(QStringLiteral("Welcome to Halvexo"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_appIconImageView = new QLabel(this);
    m_appIconImageView->setPixmap(QIcon(QStringLiteral(":/icons/halvexo.svg")).pixmap(128, 128));
    m_appIconImageView->setAlignment(Qt::AlignCenter);

    auto *title = new QLabel(QStringLiteral("Welcome to Halvexo"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    auto *text = new QLabel(QStringLiteral("Halvexo finds the hosts of the networks this computer is on, tells you "
                                           "who they are and watches them for you.\n\nStart with a scan of the "
                                           "network you are on now, or continue and set up your own scans."),
        this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);

    m_startButton = new HXWelcomeToolbarButton(QStringLiteral("Scan Current Network"), this);
    m_startButton->setObjectName(QStringLiteral("startFirstScanButton"));
    m_continueButton = new HXWelcomeToolbarButton(QStringLiteral("Continue without Scan"), this);
    m_continueButton->setObjectName(QStringLiteral("continueWithoutScanButton"));
    m_continueButton->setOverrideColor(QColor(0x8e, 0x8e, 0x93));
    connect(m_startButton, &QPushButton::clicked, this, &HXWelcomeController::startFirstScan);
    connect(m_continueButton, &QPushButton::clicked, this, &HXWelcomeController::continueWithoutScan);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_continueButton);
    buttons->addSpacing(12);
    buttons->addWidget(m_startButton);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 32, 40, 28);
    layout->addWidget(m_appIconImageView);
    layout->addSpacing(8);
    layout->addWidget(title);
    layout->addSpacing(6);
    layout->addWidget(text);
    layout->addStretch();
    layout->addLayout(buttons);
    setFixedSize(560, 420);
    // A plain window has no default button: Return and Enter press the button with the focus.
    m_startButton->setAutoDefault(true);
    m_continueButton->setAutoDefault(true);
    m_startButton->setFocus();
}

void HXWelcomeController::keyPressEvent(QKeyEvent *event)
{
    // Escape does what the window's close button does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HXWelcomeController::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

void HXWelcomeController::startFirstScan()
{
    const bool available
        = m_networkAvailable ? m_networkAvailable() : InterfaceInfoProvider::interfaceInfo()->anyNetworkIsAvailable();
    if (!available) {
        AlertRequest alert;
        alert.style = AlertRequest::Informational;
        alert.message = QStringLiteral("No active interface has been found.");
        alert.informativeText
            = QStringLiteral("Please verify that your network connection is working before using the scan function.");
        alert.parent = this;
        Alert::run(alert);
        return;
    }
    close();
    if (AppDelegate *delegate = AppDelegate::shared())
        delegate->completeWelcome(true);
}

void HXWelcomeController::continueWithoutScan()
{
    close();
    if (AppDelegate *delegate = AppDelegate::shared()) {
        delegate->setupForProductiveUse();
        delegate->showMainWindow();
    }
}
