#include "HXPDFSettingsViewController.h"

#include "platform/UserDefaults.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace {
const QList<std::pair<QString, QString>> &choices()
{
    static const QList<std::pair<QString, QString>> table {
        { QStringLiteral("name"), QStringLiteral("Name") },
        { QStringLiteral("mac"), QStringLiteral("MAC Address") },
        { QStringLiteral("bonjourName"), QStringLiteral("mDNS Name") },
        { QStringLiteral("dnsListText"), QStringLiteral("DNS Names") },
        { QStringLiteral("netbiosName"), QStringLiteral("NetBIOS Name") },
        { QStringLiteral("netBiosDomain"), QStringLiteral("NetBIOS Domain") },
        { QStringLiteral("ipv6ListText"), QStringLiteral("IPv6 Addresses") },
        { QStringLiteral("vendor"), QStringLiteral("Vendor") },
        { QStringLiteral("portListText"), QStringLiteral("Open Ports") },
        { QStringLiteral("type"), QStringLiteral("Type") },
        { QStringLiteral("comment"), QStringLiteral("Notes") },
        { QStringLiteral("sshUsername"), QStringLiteral("SSH User Name") },
        { QStringLiteral("telnetUsername"), QStringLiteral("Telnet User Name") },
        { QStringLiteral("scan.name"), QStringLiteral("Scan Name") },
        { QStringLiteral("lastActivityDateText"), QStringLiteral("Last Activity") },
    };
    return table;
}
const QString kKey = QStringLiteral("PDFLastRowPropertyKey");
} // namespace

HXPDFSettingsViewController::HXPDFSettingsViewController(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PDFSettings"));
    setWindowTitle(QStringLiteral("PDF Settings"));
    m_popUp = new QComboBox(this);
    m_popUp->setObjectName(QStringLiteral("lastRowInfoKeyPopUpButton"));
    for (const auto &[key, title] : choices())
        m_popUp->addItem(title, key);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Last column:"), m_popUp);
    auto *buttons = new QDialogButtonBox(this);
    m_continueButton = buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    m_continueButton->setObjectName(QStringLiteral("continueButton"));
    m_continueButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &HXPDFSettingsViewController::continueAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Each host is listed with its number, IPv4 address and response time, "
                                            "and one more property of your choice."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

QStringList HXPDFSettingsViewController::keys()
{
    QStringList result;
    for (const auto &choice : choices())
        result << choice.first;
    return result;
}

void HXPDFSettingsViewController::presentAsSheet(QWidget *parent)
{
    QString key = UserDefaults::standard()->stringForKey(kKey);
    if (key.isEmpty())
        key = QStringLiteral("name");
    const int index = m_popUp->findData(key);
    if (index >= 0)
        m_popUp->setCurrentIndex(index);
    if (parent && parentWidget() != parent)
        setParent(parent, windowFlags());
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    open();
}

void HXPDFSettingsViewController::continueAction()
{
    UserDefaults::standard()->setString(m_popUp->currentData().toString(), kKey);
    accept();
    if (m_completionHandler)
        m_completionHandler();
}
