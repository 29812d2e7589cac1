#pragma once

#include <QString>
#include <QTemporaryDir>

// A private HOME and XDG_* tree for one test process. Create it before anything reads
// QStandardPaths or QSettings (typically in initTestCase or a static initializer).
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString home() const;
    QString dataHome() const;   // XDG_DATA_HOME
    QString configHome() const; // XDG_CONFIG_HOME
    QString runtimeDir() const; // XDG_RUNTIME_DIR
    // $XDG_DATA_HOME/Halvexo, the application's data folder (not created).
    QString appDataDir() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[6];
    QByteArray m_savedPublicIpUrl;
};

// Skips the current QtTest function with exit code 77 semantics for whole executables.
#define HX_SKIP_PROCESS(msg)                                                                       \
    do {                                                                                           \
        qWarning("SKIP: %s", msg);                                                                 \
        ::exit(77);                                                                                \
    } while (0)
