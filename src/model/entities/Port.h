#pragma once

#include "model/store/ManagedObject.h"

#include <QIcon>
#include <QMetaObject>
#include <optional>

class Device;
class ManagedObjectContext;
class UserDefaults;

// One TCP port number, shared by every host on which it was found open. Everything but the
// number is derived: the service name and description from the services table, and the
// application that opens the service (a user default per service, else the desktop's
// default handler of the service name as a URL scheme). Desktop-file IDs stand in for
// bundle identifiers.
class Port : public ManagedObject
{
    Q_OBJECT

public:
    Port();
    ~Port() override;

    static QString entityName() { return QStringLiteral("Port"); }
    static EntityDescription entityDescription();

    void addObservers();
    void removeObservers();
    bool hasObservers() const { return m_hasObservers; }

    // The Port of that number in the context, made when missing; nullptr when the fetch fails.
    static Port *uniquePortNumber(const QVariant &number, ManagedObjectContext *context);

    // The stored number when it is a number, else null.
    QVariant number() const;
    void setNumber(const QVariant &number);

    QString serviceName() const;
    // The service name of a stored number: the scheme of its service, else the number.
    static QString serviceNameForNumber(const QVariant &number);
    QVariant comment() const;
    QVariant defaultApplicationBundleIdentifier() const;
    QVariant defaultApplicationPath() const;
    QVariant defaultApplicationName() const;
    // Drawn at defaultApplicationIconSize points square.
    QIcon defaultApplicationIcon() const;
    static constexpr int defaultApplicationIconSize = 17;
    QList<Device *> devices() const;

    // The user-defaults key naming the application of a service ("SSHDefaultApplication").
    static QString defaultApplicationKey(const QString &serviceName);

    void resetServiceName();
    void resetDefaultApplication();

    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;
    bool setValueForKey(const QString &key, const QVariant &value) override;

protected:
    void awakeFromFetch() override;
    void willTurnIntoFault() override;

private:
    UserDefaults *m_defaults;
    bool m_hasObservers = false;
    QString m_observedKey;
    QMetaObject::Connection m_defaultsConnection;
    QMetaObject::Connection m_resetConnection;
    mutable std::optional<QString> _serviceName;
    mutable std::optional<QIcon> _defaultApplicationIcon;
    mutable std::optional<QString> _defaultApplicationBundleIdentifier;
    mutable std::optional<QString> _defaultApplicationPath;
    mutable std::optional<QString> _defaultApplicationName;
    mutable std::optional<QString> _comment;
};
