#pragma once

#include "HXLogTestAccess.h"
#include "TestEnvironment.h"
#include "model/entities/HalvexoModel.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QObject>
#include <QStringList>
#include <QTest>
#include <memory>

// Base of the tests that work on a store of the application's model: a private HOME, the
// log captured, the registered defaults, and a new store file for every test function.
class StoreTestCase : public QObject
{
protected:
    TestEnvironment m_env;
    QStringList m_log;
    std::unique_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<ManagedObjectContext> m_context;

    void captureLog()
    {
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
        RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Test User"));
    }
    void releaseLog() { HXLogTestAccess::setObserver(nullptr); }

    void openFreshStore()
    {
        static int number = 0;
        m_log.clear();
        m_context.reset();
        m_coordinator = std::make_unique<PersistentStoreCoordinator>(halvexoManagedObjectModel());
        const StoreError error
            = m_coordinator->addSqliteStore(m_env.root() + QStringLiteral("/store-%1.sqlite").arg(++number));
        QVERIFY2(!error, qPrintable(error.message));
        m_context = std::make_unique<ManagedObjectContext>(m_coordinator.get());
    }
    void closeStore()
    {
        m_context.reset();
        m_coordinator.reset();
    }

    template <class T> QList<T *> all(const QList<SortDescriptor> &sort = {})
    {
        FetchRequest request(T::entityName());
        request.sortDescriptors = sort;
        return m_context->fetch<T>(request);
    }
    int logged(const QString &prefix) const
    {
        return int(std::count_if(m_log.cbegin(), m_log.cend(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
};
