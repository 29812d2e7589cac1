#include "HXNewCustomHostViewController.h"

#include "InspectorSupport.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "model/ScanEngine.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/scans/HXSheetViewController.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

QStringList systemResolve(const QString &name)
{
    QStringList out;
    for (const QHostAddress &address : QHostInfo::fromName(name).addresses())
        out << address.toString();
    return out;
}

} // namespace


// The controls outlive this object's own destructor by a moment (QWidget deletes them);
// their last signals (focus leaving, editing finished) must not reach it.
HXNewCustomHostViewController::~HXNewCustomHostViewController()
{
    const QList<QObject *> children = findChildren<QObject *>();
    for (QObject *child : children)
        disconnect(child, nullptr, this, nullptr);
}

HXNewCustomHostViewController::HXNewCustomHostViewController(QWidget *parent)
    : HXViewController(parent)
    , m_resolver(systemResolve)
{
    setObjectName(QStringLiteral("CustomHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    auto *title = new QLabel(tr("Add a host by its IPv4 address or host name."), this);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    m_ipaddressTextField = new QLineEdit(this);
    m_ipaddressTextField->setObjectName(QStringLiteral("ipaddressTextField"));
    m_ipaddressTextField->setPlaceholderText(tr("192.168.1.20 or printer.example.lan"));
    m_ipaddressTextField->setMinimumWidth(260);
    form->addRow(tr("Address or name:"), m_ipaddressTextField);
    m_nameTextField = new QLineEdit(this);
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_nameTextField->setPlaceholderText(tr("Optional"));
    form->addRow(tr("Name:"), m_nameTextField);
    layout->addLayout(form);
    m_messageTextField = new QLabel(this);
    m_messageTextField->setObjectName(QStringLiteral("messageTextField"));
    m_messageTextField->setWordWrap(true);
    m_messageTextField->hide();
    layout->addWidget(m_messageTextField);

    auto *buttons = new QDialogButtonBox(this);
    m_dnsProgressIndicator = new QProgressBar(this);
    m_dnsProgressIndicator->setObjectName(QStringLiteral("dnsProgressIndicator"));
    m_dnsProgressIndicator->setRange(0, 0);
    m_dnsProgressIndicator->setTextVisible(false);
    m_dnsProgressIndicator->setFixedSize(80, 10);
    m_dnsProgressIndicator->hide();
    m_addButton = buttons->addButton(tr("Add"), QDialogButtonBox::AcceptRole);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setDefault(true);
    m_addButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (QWidget *w = window(); w != this)
            w->close();
    });
    connect(m_addButton, &QPushButton::clicked, this, &HXNewCustomHostViewController::addCustomHost);
    connect(m_ipaddressTextField, &QLineEdit::textChanged, this, &HXNewCustomHostViewController::updateValidation);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_dnsProgressIndicator, 0, Qt::AlignVCenter);
    bottom->addWidget(buttons, 1);
    layout->addLayout(bottom);
}

QDialog *HXNewCustomHostViewController::present(QWidget *window)
{
    auto *dialog = new QDialog(window, HXSheetViewController::dialogFlags());
    dialog->setObjectName(QStringLiteral("CustomHostSheet"));
    dialog->setWindowTitle(tr("New Host"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *sheet = new HXNewCustomHostViewController(dialog);
    layout->addWidget(sheet);
    connect(sheet, &HXNewCustomHostViewController::dismissed, dialog, &QDialog::accept);
    sheet->loadViewIfNeeded();
    dialog->open();
    return dialog;
}

Scan *HXNewCustomHostViewController::sandboxScan() const
{
    if (m_sandboxScan)
        return m_sandboxScan;
    if (ApplicationServices *delegate = appDelegate())
        return delegate->sandboxScan();
    return managedObjectContext() ? uniqueGeneralScanWithType(ScanType::Sandbox, managedObjectContext()) : nullptr;
}

void HXNewCustomHostViewController::viewWillAppear()
{
    HXViewController::viewWillAppear();
    setResolving(false);
    m_messageTextField->hide();
    updateValidation();
    m_ipaddressTextField->setFocus();
}

void HXNewCustomHostViewController::setResolving(bool on)
{
    m_resolving = on;
    m_dnsProgressIndicator->setVisible(on);
    updateValidation();
}

QString HXNewCustomHostViewController::addressProblem(const QString &text)
{
    static const QRegularExpression digitsAndDots(QStringLiteral(R"(\A[0-9.]+\z)"));
    if (!digitsAndDots.match(text).hasMatch() || inspector::isIPv4Address(text))
        return QString();
    return tr("“%1” is not a valid IPv4 address.").arg(text);
}

void HXNewCustomHostViewController::updateValidation()
{
    const QString text = m_ipaddressTextField->text();
    const QString problem = addressProblem(text);
    if (!problem.isEmpty()) {
        m_messageTextField->setText(problem.toHtmlEscaped());
        m_messageTextField->show();
    } else if (m_showsAddressProblem) {
        m_messageTextField->hide();
    }
    m_showsAddressProblem = !problem.isEmpty();
    m_addButton->setEnabled(!m_resolving && problem.isEmpty() && !text.trimmed().isEmpty());
}

void HXNewCustomHostViewController::addCustomHost()
{
    if (m_resolving || !m_addButton->isEnabled())
        return;
    m_messageTextField->hide();
    const QString text = m_ipaddressTextField->text();
    if (inspector::isIPv4Address(text)) {
        createHost(text);
        return;
    }
    // Anything else is a host name for the resolver; the text never reaches a command line.
    setResolving(true);
    QPointer<HXNewCustomHostViewController> self(this);
    const Resolver resolver = m_resolver;
    const QString name = text.trimmed();
    QThreadPool::globalInstance()->start([self, resolver, name] {
        if (!self)
            return;
        const QStringList addresses = name.isEmpty() ? QStringList() : resolver(name);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, addresses] {
            if (self)
                self->resolved(addresses);
        });
    });
}

void HXNewCustomHostViewController::resolved(const QStringList &addresses)
{
    for (const QString &address : addresses)
        if (inspector::isIPv4Address(address)) {
            createHost(address);
            setResolving(false);
            return;
        }
    setResolving(false);
    showFailure();
}

void HXNewCustomHostViewController::showFailure()
{
    const QString message = tr("Unable to create Custom Host.");
    const QString detail = tr("Something is wrong with the format of the IP address or the reverse DNS lookup for the "
                              "specified domain did fail.");
    m_messageTextField->setText(QStringLiteral("<b>%1</b> %2").arg(message.toHtmlEscaped(), detail.toHtmlEscaped()));
    m_messageTextField->show();
    // The sheet grows to show the whole message.
    window()->adjustSize();
    Q_EMIT failed();
    auto *alert = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok, window());
    alert->setInformativeText(detail);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("offscreen")))
        alert->open();
    else
        alert->deleteLater();
}

void HXNewCustomHostViewController::createHost(const QString &address)
{
    HXTreeController *tree = scansTreeController();
    Scan *selected = tree ? tree->selectedScan() : nullptr;
    ManagedObjectContext *context = managedObjectContext();
    Scan *sandbox = sandboxScan();
    if (!selected || !context || !sandbox) {
        hxLog(QStringLiteral("WARNING: #ru83JJ2"));
        return;
    }
    // An address the sandbox already holds is reused; compared by value, no query text.
    Device *host = nullptr;
    for (Device *candidate : sandbox->devices())
        if (!candidate->isDeleted() && candidate->ip() == address) {
            host = candidate;
            break;
        }
    if (!host) {
        host = context->insert<Device>();
        host->setIp(address);
        host->setScan(sandbox);
        host->addLogEntry(tr("Host has been created manually."));
    }
    if (const QString name = m_nameTextField->text(); !name.isEmpty())
        host->setName(name);
    StoreError error;
    if (!context->save(&error)) {
        hxLog(QStringLiteral("ERROR: saving the custom host: %1").arg(error.message));
        m_messageTextField->setText(tr("The host could not be saved."));
        m_messageTextField->show();
        return;
    }
    QPointer<Device> made(host);
    Q_EMIT dismissed(host);
    if (!made)
        return;
    if (selected->isFolderScan())
        selected->addFolderHost(host);
    else
        selectScan(sandbox);
    if (HXArrayController *hosts = hostsArrayController()) {
        context->processPendingChanges();
        hosts->processPendingChanges();
        hosts->setSelectedObjects({ host });
    }
    const PingTargetList targets = host->pingDictionary();
    if (targets.isEmpty())
        return;
    // Prepared at once; the sweep is queued after the delay.
    ScanEngine *engine = ScanEngine::shared();
    QPointer<DDSimpleMassivePing> sweep = engine->prepareMassivePing(sandbox->objectID(), targets);
    if (!sweep)
        return;
    Clock::singleShot(RefreshDelay, engine, [engine, sweep, targets] {
        if (sweep)
            engine->addMassivePingOperation(sweep, targets);
    });
}
