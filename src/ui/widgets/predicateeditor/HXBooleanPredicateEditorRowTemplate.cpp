#include "HXBooleanPredicateEditorRowTemplate.h"

#include <QComboBox>

HXBooleanPredicateEditorRowTemplate::HXBooleanPredicateEditorRowTemplate(
    const QString &keyPath, const QString &title, const QStringList &choices)
    : m_choices(choices)
{
    m_keyPaths = { { keyPath, title } };
}

std::unique_ptr<HXPredicateEditorRowTemplate> HXBooleanPredicateEditorRowTemplate::clone() const
{
    auto copy = std::make_unique<HXBooleanPredicateEditorRowTemplate>();
    copy->m_keyPaths = m_keyPaths;
    copy->m_choices = m_choices;
    return copy;
}

QString HXBooleanPredicateEditorRowTemplate::keyPath() const
{
    return m_keyPaths.isEmpty() ? QString() : m_keyPaths.first().first;
}

QList<QWidget *> HXBooleanPredicateEditorRowTemplate::templateViews()
{
    if (m_views.isEmpty()) {
        auto *popUp = new QComboBox;
        popUp->setObjectName(QStringLiteral("booleanPopUp"));
        popUp->addItems(m_choices);
        QObject::connect(popUp, &QComboBox::activated, popUp, [this] { notifyChanged(); });
        keepView(popUp);
    }
    QList<QWidget *> out;
    for (const QPointer<QWidget> &view : std::as_const(m_views)) {
        if (view)
            out << view.data();
    }
    return out;
}

Predicate HXBooleanPredicateEditorRowTemplate::predicateWithSubpredicates(const QList<Predicate> &) const
{
    if (m_keyPaths.isEmpty())
        return Predicate();
    const QString k = keyPath();
    auto *popUp = m_views.isEmpty() ? nullptr : qobject_cast<QComboBox *>(m_views.last().data());
    if (!popUp)
        return Predicate();
    // The key path is the template's own, never user text.
    return Predicate::parse(k + (popUp->currentIndex() == 0 ? QStringLiteral(" == 1") : QStringLiteral(" == 0")));
}

double HXBooleanPredicateEditorRowTemplate::matchForPredicate(const Predicate &predicate) const
{
    if (m_keyPaths.isEmpty())
        return 0.0;
    return predicate.format().contains(keyPath() + QStringLiteral(" ==")) ? 1.0 : 0.0;
}

void HXBooleanPredicateEditorRowTemplate::setPredicate(const Predicate &predicate)
{
    if (m_keyPaths.isEmpty())
        return;
    auto *popUp = m_views.isEmpty() ? nullptr : qobject_cast<QComboBox *>(m_views.last().data());
    if (!popUp)
        return;
    popUp->setCurrentIndex(predicate.format().contains(keyPath() + QStringLiteral(" == 1")) ? 0 : 1);
}
