#pragma once

#include "HXPredicateEditorRowTemplate.h"

// A row for a yes-or-no property of a host: the property and a pop-up of two choices. The
// first choice gives "K == 1", every other choice "K == 0". A predicate matches when its text
// contains "K ==", and loads the first choice when its text contains "K == 1".
class HXBooleanPredicateEditorRowTemplate : public HXPredicateEditorRowTemplate
{
public:
    // The key path with its title, and the pop-up's two choices (true first).
    HXBooleanPredicateEditorRowTemplate(
        const QString &keyPath, const QString &title, const QStringList &choices);
    // Without a key path (a template that never matches).
    HXBooleanPredicateEditorRowTemplate() = default;

    std::unique_ptr<HXPredicateEditorRowTemplate> clone() const override;
    QList<QWidget *> templateViews() override;
    double matchForPredicate(const Predicate &predicate) const override;
    void setPredicate(const Predicate &predicate) override;
    Predicate predicateWithSubpredicates(const QList<Predicate> &subpredicates) const override;

private:
    QString keyPath() const;
    QStringList m_choices;
};
