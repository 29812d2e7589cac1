#include "HXHostPreferencesViewController.h"

#include "platform/UserDefaults.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace {
const QString kFirst = QStringLiteral("FirstServiceForName");
const QString kSecond = QStringLiteral("SecondServiceForName");
} // namespace

HXHostPreferencesViewController::HXHostPreferencesViewController(QWidget *parent)
    : HXViewController(parent)
{
    auto *form = new QFormLayout(this);
    auto *intro = new QLabel(tr("Hosts take their automatic name from the first source that knows one:"), this);
    intro->setWordWrap(true);
    form->addRow(intro);
    m_first = new QComboBox(this);
    m_first->setObjectName(QStringLiteral("firstServicePopUpButton"));
    m_second = new QComboBox(this);
    m_second->setObjectName(QStringLiteral("secondServicePopUpButton"));
    for (QComboBox *popup : { m_first, m_second }) {
        popup->addItems({ QStringLiteral("DNS"), QStringLiteral("mDNS"), QStringLiteral("NetBIOS") });
        connect(popup, &QComboBox::activated, this, [this, popup] { changedServiceNamePriority(popup); });
    }
    form->addRow(tr("&First:"), m_first);
    form->addRow(tr("&Second:"), m_second);
}

void HXHostPreferencesViewController::viewDidLoad()
{
    showStoredSources();
    // A revert (or any other writer) changes the keys while the pane is open: the popups
    // follow, so the next choice does not write a stale source back.
    connect(defaults(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == kFirst || key == kSecond)
            showStoredSources();
    });
}

void HXHostPreferencesViewController::showStoredSources()
{
    m_first->setCurrentIndex(m_first->findText(defaults()->stringForKey(kFirst)));
    m_second->setCurrentIndex(m_second->findText(defaults()->stringForKey(kSecond)));
}

void HXHostPreferencesViewController::changedServiceNamePriority(QComboBox *sender)
{
    if (m_first->currentText() == m_second->currentText()) {
        // The popup the user changed keeps the choice; the other moves on.
        QComboBox *other = sender == m_first ? m_second : m_first;
        const int position = other->currentIndex();
        other->setCurrentIndex(position >= 2 ? 0 : position + 1);
    }
    // Both are read before either is written: each write makes the popups show the keys.
    const QString first = m_first->currentText();
    const QString second = m_second->currentText();
    defaults()->setString(first, kFirst);
    defaults()->setString(second, kSecond);
}
