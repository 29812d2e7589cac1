#pragma once

#include "HXViewController.h"
#include "ui/widgets/HXElidedLabel.h"

#include <QPointer>

class HXStatusbarView;
class QBoxLayout;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QProgressBar;
class QToolButton;

// The status bar strip: the selected scan's live status line on the left, one of its three
// summaries on a button that cycles them ("StatusDescriptionTextSelection" 1, 2, 3), and
// short result messages of the tool commands in the middle, or on a second line below when
// the first is too short for every text.
class HXStatusbarViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXStatusbarViewController(QWidget *parent = nullptr);

    QToolButton *statusTextButton() const { return m_statusTextButton; }
    HXElidedLabel *toolCommandStatusTextField() const { return m_toolCommandStatusTextField; }
    HXElidedLabel *leftStatusTextField() const { return m_leftStatusTextField; }

    Q_INVOKABLE void toggleStatusbarText();
    // The progress of a long piece of work (an export) beside the status line, until hidden;
    // `total` 0 shows a busy bar.
    void showProgress(const QString &text, qint64 done, qint64 total);
    void hideProgress();
    // Shows a message for `duration` seconds; dropped while another one shows. With a duration
    // of 0 the message stays, with a button that dismisses it, until the user dismisses it,
    // starts another command (commandStarted) or another message takes its place.
    Q_INVOKABLE void showToolCommandStatus(const QString &message, double duration);
    // Fades the message out.
    void hideToolCommandStatus();
    // Removes the message at once; the next message shows.
    void dismissToolCommandStatus();
    // The user started a command: a message that was on screen before goes.
    void commandStarted();
    void showOfflineAlert();
    void showReadErrorAlert();
    void bindStatusText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;

private:
    friend struct HXStatusbarViewControllerTestAccess;

    void fitTexts();
    void setMessageOnItsOwnLine(bool ownLine);
    QPropertyAnimation *fade(qreal opacity);
    void updateStatusText();
    void updateSummary();
    void updateOfflineButton();

    HXStatusbarView *m_view = nullptr;
    QToolButton *m_statusTextButton = nullptr;
    QToolButton *m_offlineButton = nullptr;
    QToolButton *m_readErrorButton = nullptr;
    HXElidedLabel *m_toolCommandStatusTextField = nullptr;
    HXElidedLabel *m_leftStatusTextField = nullptr;
    HXElidedLabel *m_progressTextField = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QToolButton *m_dismissButton = nullptr;
    QWidget *m_messageBox = nullptr;
    QBoxLayout *m_topLine = nullptr;
    QBoxLayout *m_messageLine = nullptr;
    int m_messageSlot = 0; // the message's place on the first line
    bool m_messageOnItsOwnLine = false;
    QGraphicsOpacityEffect *m_messageOpacity = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    bool m_messageSettled = false;
    qreal m_messageAlpha = 0.0;
    bool m_messageStays = false;
    int m_messageNumber = 0; // the message a hiding timer belongs to
    QString m_summaryKey;
    QMetaObject::Connection m_summaryBinding;
    QMetaObject::Connection m_statusBinding;
    QMetaObject::Connection m_interfaceBinding;
};
