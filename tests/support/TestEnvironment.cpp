#include "TestEnvironment.h"

#include <QDir>
#include <QStandardPaths>

namespace {
const char *const kVars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                             "XDG_STATE_HOME"};
}

TestEnvironment::TestEnvironment() : m_dir(QDir::tempPath() + QStringLiteral("/halvexo-test-XXXXXX"))
{
    for (int i = 0; i < 6; ++i)
        m_saved[i] = qgetenv(kVars[i]);
    const QString r = m_dir.path();
    const QString paths[] = {r + QStringLiteral("/home"), r + QStringLiteral("/home/.local/share"),
                             r + QStringLiteral("/home/.config"), r + QStringLiteral("/home/.cache"),
                             r + QStringLiteral("/run"), r + QStringLiteral("/home/.local/state")};
    for (int i = 0; i < 6; ++i) {
        QDir().mkpath(paths[i]);
        qputenv(kVars[i], paths[i].toLocal8Bit());
    }
    QFile::setPermissions(paths[4], QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The public-address look-up of networks must never leave the machine in tests: point it
    // at a closed loopback port unless a test serves it itself.
    m_savedPublicIpUrl = qgetenv("HALVEXO_PUBLIC_IP_URL");
    qputenv("HALVEXO_PUBLIC_IP_URL", "http://127.0.0.1:9/");
    QStandardPaths::setTestModeEnabled(false);
}

// A variable that was not set stays set: removing it and adding it again (the next fixture)
// reallocates the environment under a getenv() of a thread that is still running (a keyring
// call ending on its own), whereas changing the value of a set variable only swaps a pointer.
TestEnvironment::~TestEnvironment()
{
    for (int i = 0; i < 6; ++i)
        if (!m_saved[i].isNull())
            qputenv(kVars[i], m_saved[i]);
    if (!m_savedPublicIpUrl.isNull())
        qputenv("HALVEXO_PUBLIC_IP_URL", m_savedPublicIpUrl);
}

QString TestEnvironment::home() const { return root() + QStringLiteral("/home"); }
QString TestEnvironment::dataHome() const { return home() + QStringLiteral("/.local/share"); }
QString TestEnvironment::configHome() const { return home() + QStringLiteral("/.config"); }
QString TestEnvironment::runtimeDir() const { return root() + QStringLiteral("/run"); }
QString TestEnvironment::appDataDir() const { return dataHome() + QStringLiteral("/Halvexo"); }
