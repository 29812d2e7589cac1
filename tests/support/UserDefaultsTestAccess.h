#pragma once

#include "platform/UserDefaults.h"

// What tests read and reset of the defaults that the application does not.
struct UserDefaultsTestAccess
{
    // Drops the shared instance: the next standard() opens the file anew, under the
    // XDG_CONFIG_HOME of that moment. Pointers to the old instance become dangling.
    static void resetStandard()
    {
        QMutexLocker lock(&UserDefaults::s_standardMutex);
        delete UserDefaults::s_standard;
        UserDefaults::s_standard = nullptr;
    }
    static QVariantMap registeredDefaults(const UserDefaults *d)
    {
        QMutexLocker lock(&d->m_mutex);
        return d->m_registered;
    }
    // Whether the user domain holds a value of its own for the key.
    static bool hasUserValue(const UserDefaults *d, const QString &key)
    {
        QMutexLocker lock(&d->m_mutex);
        return d->m_user.contains(key);
    }
    static QStringList userKeys(const UserDefaults *d)
    {
        QMutexLocker lock(&d->m_mutex);
        return d->m_user.keys();
    }
    static bool hasInitialValue(const UserDefaults *d, const QString &key)
    {
        QMutexLocker lock(&d->m_mutex);
        return d->m_initial.contains(key);
    }
};
