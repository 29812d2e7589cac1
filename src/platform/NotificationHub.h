#pragma once

#include <QLatin1String>
#include <QObject>
#include <QString>

// Names of the application's own notifications, posted without an object.
inline constexpr QLatin1String HXScanNameDidChangeNotification("ScanNameDidChangeNotification");
inline constexpr QLatin1String HXHostVendorDidChangeNotification("HostVendorDidChange");
inline constexpr QLatin1String HXServiceNameDictionaryDidResetNotification("ServiceNameDictionaryDidResetNotification");

// The application's notification centre: post(name) emits posted(name) and, for the named
// notifications above, their own signal. Signals are emitted in the posting thread.
class NotificationHub : public QObject
{
    Q_OBJECT

public:
    static NotificationHub *instance();

    void post(const QString &name);

Q_SIGNALS:
    void posted(const QString &name);
    void scanNameDidChange();
    void hostVendorDidChange();
    void serviceNameDictionaryDidReset();

private:
    NotificationHub() = default;
};
