#pragma once

#include "ui/mainwindow/HXViewController.h"

#include <QPointer>
#include <functional>

class Device;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Scan;

// The sheet that adds a host by hand: an IPv4 address or a host name (resolved off the main
// thread) and an optional name. The host joins the sandbox scan (and the folder selected in
// the sidebar, if any), becomes the host list's selection and is refreshed 0.6 s later.
class HXNewCustomHostViewController : public HXViewController
{
    Q_OBJECT

public:
    // Resolves a host name to its addresses, in the resolver's order. Runs on a worker thread.
    using Resolver = std::function<QStringList(const QString &name)>;

    explicit HXNewCustomHostViewController(QWidget *parent = nullptr);
    ~HXNewCustomHostViewController() override;

    // The sheet in a window-modal dialog over the window; deleted when it closes.
    static QDialog *present(QWidget *window);

    QLineEdit *ipaddressTextField() const { return m_ipaddressTextField; }
    QLineEdit *nameTextField() const { return m_nameTextField; }
    QPushButton *addButton() const { return m_addButton; }
    QProgressBar *dnsProgressIndicator() const { return m_dnsProgressIndicator; }
    QLabel *messageTextField() const { return m_messageTextField; }

    Scan *sandboxScan() const;
    // The delay of the refresh after the host was made (ms).
    static constexpr int RefreshDelay = 600;

    void addCustomHost();

    // What is wrong with the typed address, or an empty text: only digits and dots must form
    // a valid dotted IPv4 address (no host name is made of them alone).
    static QString addressProblem(const QString &text);

Q_SIGNALS:
    // The host was made (or found) and saved; the sheet is done.
    void dismissed(Device *host);
    // The text resolved to no IPv4 address; the sheet stays open.
    void failed();

protected:
    void viewWillAppear() override;

private:
    friend struct HXNewCustomHostViewControllerTestAccess;

    void createHost(const QString &address);
    void resolved(const QStringList &addresses);
    void setResolving(bool on);
    void showFailure();
    void updateValidation();

    QLineEdit *m_ipaddressTextField = nullptr;
    QLineEdit *m_nameTextField = nullptr;
    QPushButton *m_addButton = nullptr;
    QProgressBar *m_dnsProgressIndicator = nullptr;
    QLabel *m_messageTextField = nullptr;
    QPointer<Scan> m_sandboxScan;
    Resolver m_resolver;
    bool m_resolving = false;
    bool m_showsAddressProblem = false;
};
