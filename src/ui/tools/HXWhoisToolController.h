#pragma once

#include "HXNetworkToolController.h"

#include <QPointer>

class QPlainTextEdit;
class QProcess;
class QPushButton;

// The whois tool: runs the whois client for the selected host's address, one run per pane, and
// shows the host's stored result.
class HXWhoisToolController : public HXNetworkToolController
{
    Q_OBJECT

public:
    using HXNetworkToolController::HXNetworkToolController;
    ~HXWhoisToolController() override;

    void buildPage(QWidget *page) override;
    QStringList observedHostKeys() const override;
    void updateControls(Device *host) override;
    void start(Device *host) override;
    void selectAll() override;

    void clearWhoIsOutput();
    // The host whose run is under way.
    Device *hostWithRunningNetworkTool() const;
    QPlainTextEdit *whoIsOutputTextField() const { return m_whoIsOutputTextField; }
    QPushButton *whoisClearButton() const { return m_whoisClearButton; }

private:
    friend struct HXWhoisToolControllerTestAccess;
    struct WhoisProgram
    {
        QString program = QStringLiteral("/usr/bin/whois");
        QStringList leadingArguments;
    };
    // The whois client.
    static WhoisProgram s_whoisProgram;

    void whoisFinished(QProcess *process);

    QPlainTextEdit *m_whoIsOutputTextField = nullptr;
    QPushButton *m_whoisClearButton = nullptr;
    QPointer<Device> m_hostWithRunningNetworkTool;
    QPointer<QProcess> m_whoisProcess;
    QByteArray m_whoisOutput;
    QByteArray m_whoisErrors;
};
