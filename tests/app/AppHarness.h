#pragma once

#include "FakeClock.h"
#include "TestEnvironment.h"
#include "ui/widgets/Alert.h"
#include "app/AppDelegate.h"
#include "model/entities/HalvexoModel.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <memory>

// Runs the application delegate in the test process: a private HOME, a fake clock, alerts
// answered by a script, and a quit that is only counted.
class AppHarness
{
public:
    TestEnvironment env;
    FakeClock clock;
    QStringList log;
    QList<AlertRequest> alerts;
    // Answers to the next alerts, in order; an alert beyond them gets the first button.
    QList<int> answers;
    int quitCount = 0;
    std::unique_ptr<AppDelegate> delegate;

    AppHarness()
    {
        HXLog::setObserver([this](const QString &line) { log << line; });
        Alert::setHandler([this](const AlertRequest &request) {
            alerts << request;
            return answers.isEmpty() ? 0 : answers.takeFirst();
        });
    }
    ~AppHarness()
    {
        delegate.reset();
        Alert::setHandler({});
        HXLog::setObserver(nullptr);
    }

    QString dataFolder() const { return env.appDataDir(); }
    QString storePath() const { return dataFolder() + QStringLiteral("/Halvexo.sqlite"); }

    // A new account: no data folder, no settings.
    void resetAccount()
    {
        delegate.reset();
        QDir(dataFolder()).removeRecursively();
        QFile::remove(dataFolder());
        UserDefaults::resetStandard();
        QFile::remove(UserDefaults::defaultFilePath());
        log.clear();
        alerts.clear();
        answers.clear();
        quitCount = 0;
    }

    AppDelegate *make(AppDelegate::Options options = {})
    {
        options.startLogFile = false;
        options.installCrashHandler = false;
        options.quit = [this] { ++quitCount; };
        delegate = std::make_unique<AppDelegate>(options);
        return delegate.get();
    }
    AppDelegate *launch(AppDelegate::Options options = {})
    {
        make(std::move(options));
        delegate->applicationDidFinishLaunching();
        return delegate.get();
    }
    // Ends the delegate (and with it the store) as the process end would.
    void end()
    {
        delegate.reset();
        UserDefaults::resetStandard();
    }

    // Opens the store directly (while no delegate holds it) to seed or check it.
    template <typename Fn> void withStore(Fn fn)
    {
        QDir().mkpath(dataFolder());
        PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
        if (StoreError e = coordinator.addSqliteStore(storePath()))
            qFatal("cannot open the store: %s", qPrintable(e.message));
        ManagedObjectContext context(&coordinator);
        fn(context);
    }

    int logged(const QString &prefix) const
    {
        return int(std::count_if(log.cbegin(), log.cend(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
};
