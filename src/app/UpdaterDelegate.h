#pragma once

#include "UpdateItem.h"

#include <QList>
#include <optional>

class UserDefaults;

// Decides which release of a loaded feed is offered: the first one that is not a beta,
// unless the user wants beta versions.
class UpdaterDelegate
{
public:
    explicit UpdaterDelegate(UserDefaults *defaults)
        : m_defaults(defaults)
    {
    }

    // Index of the item to offer, or none to leave the choice to the update checker.
    std::optional<int> bestValidUpdate(const QList<UpdateItem> &items) const;

private:
    UserDefaults *m_defaults;
};
