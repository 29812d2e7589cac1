#include "Port.h"

#include "Device.h"
#include "KeyPathFilter.h"
#include "model/ImageResources.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "platform/HXLog.h"
#include "platform/NotificationHub.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UrlHandlers.h"
#include "platform/UserDefaults.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QFileInfo>
#include <QIcon>

namespace {
const QString kNumber = QStringLiteral("number");

// The desktop application of a service: the one a desktop-file ID names, else the default
// handler of the scheme.
ApplicationInfo applicationFor(const QVariant &desktopId, const QString &scheme)
{
    if (!desktopId.isNull())
        return UrlHandlers::applicationInfo(desktopId.toString());
    return UrlHandlers::defaultApplicationForScheme(scheme);
}
} // namespace

Port::Port()
    : m_defaults(UserDefaults::standard())
{
}

Port::~Port()
{
    removeObservers();
}

EntityDescription Port::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Port; };
    e.attributes = { { kNumber, AttributeType::Integer, {}, true } };
    e.relationships = {
        { QStringLiteral("devices"), QStringLiteral("Device"), QStringLiteral("ports"), true, DeleteRule::Nullify,
            false },
        { QStringLiteral("portResponses"), QStringLiteral("PortResponse"), QStringLiteral("port"), true,
            DeleteRule::Cascade, true },
    };
    return e;
}

void Port::addObservers()
{
    if (m_hasObservers)
        return;
    m_observedKey = defaultApplicationKey(serviceName());
    m_defaultsConnection = connect(m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == m_observedKey)
            resetDefaultApplication();
    });
    m_resetConnection = connect(
        NotificationHub::instance(), &NotificationHub::serviceNameDictionaryDidReset, this, &Port::resetServiceName);
    m_hasObservers = true;
}

void Port::removeObservers()
{
    if (!m_hasObservers)
        return;
    // Undoes exactly the registration made, whatever the service name reads now.
    disconnect(m_defaultsConnection);
    disconnect(m_resetConnection);
    m_observedKey.clear();
    m_hasObservers = false;
}

Port *Port::uniquePortNumber(const QVariant &number, ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    FetchRequest request(entityName());
    request.filter = KeyPathFilter(kNumber, KeyPathFilter::Equals, number).shared();
    StoreError error;
    const QList<Port *> found = context->fetch<Port>(request, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #zhij7s; Couldn't fetch Port. "), error);
        return nullptr;
    }
    if (!found.isEmpty())
        return found.first();
    auto *port = context->insert<Port>();
    port->setNumber(number);
    return port;
}

QVariant Port::number() const
{
    const QVariant v = primitiveValue(kNumber);
    return kvc::isNumber(v) ? v : QVariant();
}

void Port::setNumber(const QVariant &number)
{
    willChangeValueForKey(kNumber);
    setPrimitiveValue(kNumber, number);
    addObservers();
    didChangeValueForKey(kNumber);
}

QString Port::serviceName() const
{
    if (!_serviceName)
        _serviceName = serviceNameForNumber(number());
    return *_serviceName;
}

QString Port::serviceNameForNumber(const QVariant &stored)
{
    const QVariant number = kvc::isNumber(stored) ? stored : QVariant();
    QString name = QString::number(number.toLongLong());
    if (auto entry = HXExternalDataResourceController::sharedInstance()->serviceEntryForPort(number.toInt())) {
        const QVariant scheme = entry->value(QStringLiteral("scheme"));
        if (scheme.typeId() == QMetaType::QString)
            name = scheme.toString();
    }
    return name;
}

QVariant Port::comment() const
{
    if (_comment)
        return *_comment;
    if (number().isNull())
        return {};
    auto entry = HXExternalDataResourceController::sharedInstance()->serviceEntryForPort(number().toInt());
    if (!entry)
        return {};
    const QVariant comment = entry->value(QStringLiteral("comment"));
    if (comment.typeId() != QMetaType::QString)
        return {};
    _comment = comment.toString();
    return *_comment;
}

QString Port::defaultApplicationKey(const QString &serviceName)
{
    // The registered key of the telnet application is spelled "TelnetDefaultApplication".
    if (serviceName.compare(QLatin1String("telnet"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("TelnetDefaultApplication");
    return RegisteredDefaults::defaultApplicationKey(serviceName.toUpper());
}

QVariant Port::defaultApplicationBundleIdentifier() const
{
    if (_defaultApplicationBundleIdentifier)
        return *_defaultApplicationBundleIdentifier;
    const QVariant value = m_defaults->objectForKey(defaultApplicationKey(serviceName()));
    // An empty text stands for the desktop's default handler.
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return {};
    _defaultApplicationBundleIdentifier = value.toString();
    return *_defaultApplicationBundleIdentifier;
}

QVariant Port::defaultApplicationPath() const
{
    if (_defaultApplicationPath)
        return *_defaultApplicationPath;
    const ApplicationInfo app = applicationFor(defaultApplicationBundleIdentifier(), serviceName());
    if (!app.isValid() || app.path.isEmpty())
        return {};
    _defaultApplicationPath = app.path;
    return *_defaultApplicationPath;
}

QVariant Port::defaultApplicationName() const
{
    if (_defaultApplicationName)
        return *_defaultApplicationName;
    const QVariant path = defaultApplicationPath();
    if (path.isNull())
        return {};
    const ApplicationInfo app = applicationFor(defaultApplicationBundleIdentifier(), serviceName());
    _defaultApplicationName = app.isValid() && !app.name.isEmpty() ? app.name : QFileInfo(path.toString()).baseName();
    return *_defaultApplicationName;
}

QIcon Port::defaultApplicationIcon() const
{
    if (_defaultApplicationIcon)
        return *_defaultApplicationIcon;
    if (defaultApplicationPath().isNull()) {
        _defaultApplicationIcon
            = hxImageNamed(QStringLiteral("NSDefaultApplicationIcon"), QStringLiteral("application-x-executable"));
        return *_defaultApplicationIcon;
    }
    const ApplicationInfo app = applicationFor(defaultApplicationBundleIdentifier(), serviceName());
    QIcon icon;
    if (!app.iconName.isEmpty())
        icon = QFileInfo(app.iconName).isAbsolute() ? QIcon(app.iconName) : QIcon::fromTheme(app.iconName);
    if (icon.isNull())
        return {}; // no icon: nothing cached, the next read asks again
    _defaultApplicationIcon = icon;
    return icon;
}

QList<Device *> Port::devices() const
{
    return toManyAs<Device>(QStringLiteral("devices"));
}

void Port::resetServiceName()
{
    willChangeValueForKey(QStringLiteral("serviceName"));
    _serviceName.reset();
    didChangeValueForKey(QStringLiteral("serviceName"));
}

void Port::resetDefaultApplication()
{
    const QStringList keys { QStringLiteral("defaultApplicationName"), QStringLiteral("defaultApplicationPath"),
        QStringLiteral("defaultApplicationIcon"), QStringLiteral("defaultApplicationBundleIdentifier") };
    for (const QString &key : keys)
        willChangeValueForKey(key);
    _defaultApplicationName.reset();
    _defaultApplicationPath.reset();
    _defaultApplicationIcon.reset();
    _defaultApplicationBundleIdentifier.reset();
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        didChangeValueForKey(*it);
}

void Port::awakeFromFetch()
{
    ManagedObject::awakeFromFetch();
    if (!number().isNull())
        addObservers();
}

void Port::willTurnIntoFault()
{
    removeObservers();
    ManagedObject::willTurnIntoFault();
}

QVariant Port::valueForKey(const QString &key) const
{
    if (key == kNumber)
        return number();
    if (key == QLatin1String("serviceName"))
        return serviceName();
    if (key == QLatin1String("comment"))
        return comment();
    if (key == QLatin1String("defaultApplicationBundleIdentifier"))
        return defaultApplicationBundleIdentifier();
    if (key == QLatin1String("defaultApplicationPath"))
        return defaultApplicationPath();
    if (key == QLatin1String("defaultApplicationName"))
        return defaultApplicationName();
    if (key == QLatin1String("defaultApplicationIcon"))
        return QVariant::fromValue(defaultApplicationIcon());
    return ManagedObject::valueForKey(key);
}

bool Port::hasKey(const QString &key) const
{
    static const QStringList derived { QStringLiteral("serviceName"), QStringLiteral("comment"),
        QStringLiteral("defaultApplicationBundleIdentifier"), QStringLiteral("defaultApplicationPath"),
        QStringLiteral("defaultApplicationName"), QStringLiteral("defaultApplicationIcon") };
    return derived.contains(key) || ManagedObject::hasKey(key);
}

bool Port::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == kNumber) {
        setNumber(value);
        return true;
    }
    return ManagedObject::setValueForKey(key, value);
}
