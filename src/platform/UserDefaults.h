#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <utility>

class QSettings;

// The application's settings domain: a table of registered defaults kept in memory (never
// written) and the values the user or the program set, kept in an INI file under
// $XDG_CONFIG_HOME/Halvexo/. A set value overrides the registered one. It also carries the
// initial values that preference controls revert to.
//
// Values are property-list values: bool, integer, double, string, string list, and nested
// QVariantList / QVariantMap of these. They keep their types through the file.
//
// changed(key) is emitted once for every change of a key's effective value (a set, a
// removal or a registration that makes objectForKey() answer differently), in the thread
// that made the change. All methods are thread-safe.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    // The shared instance, made on first use with defaultFilePath() as it reads then.
    static UserDefaults *standard();
    // $XDG_CONFIG_HOME/Halvexo/Halvexo.conf
    static QString defaultFilePath();

    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return m_filePath; }

    // Registered defaults: merged into the table (a key registered again takes the new value).
    void registerDefaults(const QVariantMap &defaults);
    QVariant registeredValue(const QString &key) const;

    // The range (inclusive) a numeric setting's value must lie in. Registered ranges are
    // merged like the defaults.
    void registerRanges(const QHash<QString, std::pair<double, double>> &ranges);

    // The effective value: the user value, else the registered one, else an invalid QVariant.
    // A user value of another type than the registered value is converted to the registered
    // type when it converts cleanly; one that does not reads as the registered value (the
    // key is logged the first time). So does a value of a numeric setting that is a Boolean,
    // not finite, not whole where the setting is an integer, or outside the setting's range.
    QVariant objectForKey(const QString &key) const;
    // Typed reads; a missing or unconvertible value gives false / 0 / 0.0 / empty.
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QString stringForKey(const QString &key) const; // also numbers as text, like Foundation
    QVariantList arrayForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const; // empty when any element is not a string
    QVariantMap dictionaryForKey(const QString &key) const;

    // Writes. An invalid QVariant removes the user value. A value of an unsupported type is
    // refused (a warning line, nothing stored).
    void setObject(const QVariant &value, const QString &key);
    void setBool(bool value, const QString &key) { setObject(QVariant(value), key); }
    void setInteger(qint64 value, const QString &key);
    void setDouble(double value, const QString &key) { setObject(QVariant(value), key); }
    void setString(const QString &value, const QString &key) { setObject(QVariant(value), key); }
    void removeObject(const QString &key);

    // The defaults controller's initial values.
    void setInitialValues(const QVariantMap &values);
    QVariantMap initialValues() const;
    // Makes every key of the initial values (or the one key) read its initial value again: the
    // user value is removed when the registered value equals the initial one, else the initial
    // value is stored. A key without an initial value is left alone.
    void revertToInitialValues();
    void revertToInitialValue(const QString &key);

    // Writes pending changes to the file (writes also sync on their own).
    void synchronize();

    // While one lives, writes wait to reach the file until the last one ends: a run of
    // settings becomes one write of the file instead of one each.
    class SyncBatch
    {
    public:
        explicit SyncBatch(UserDefaults *defaults);
        ~SyncBatch();
        SyncBatch(const SyncBatch &) = delete;
        SyncBatch &operator=(const SyncBatch &) = delete;

    private:
        UserDefaults *m_defaults;
    };

    // The text stored in the file for a value, and back (exposed for tests).
    static QString encodeValue(const QVariant &value, bool *ok = nullptr);
    static QVariant decodeValue(const QString &text, bool *ok = nullptr);

Q_SIGNALS:
    void changed(const QString &key);

private:
    friend struct UserDefaultsTestAccess;
    static QMutex s_standardMutex;
    static UserDefaults *s_standard;

    QVariant effectiveLocked(const QString &key) const;
    void writeLocked(const QString &key, const QVariant &value);
    void eraseLocked(const QString &key);
    void syncLocked();

    QString m_filePath;
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_user;
    QVariantMap m_registered;
    QVariantMap m_initial;
    QHash<QString, std::pair<double, double>> m_ranges;
    mutable QSet<QString> m_wrongTypeKeys; // read as their registered value
    mutable QStringList m_wrongValueLines; // the log lines for them, not yet written
    int m_syncBatches = 0;
    bool m_syncPending = false;
};
