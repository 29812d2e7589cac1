#pragma once

#include <QList>
#include <QObject>
#include <QString>

class AppDelegate;
class Device;

// Looks up the computer models of hosts by their model identifier: in the model lookup
// application (through the links of the model-ID table) or on the model lookup web site.
//
// The application, its web page and the site's search address are settings:
//   "ModelLookupApplicationID"       desktop-file ID of the application ("mactracker.desktop")
//   "ModelLookupApplicationName"     its name in the alert ("Mactracker")
//   "ModelLookupApplicationWebPage"  its download page ("https://mactracker.ca/")
//   "ModelLookupSearchAddress"       the site's search address, ending in the query parameter
//                                    ("https://everymac.com/ultimate-mac-lookup/?search_keywords=")
// A model's link for the application is the "modelLookupURL" entry of its model information.
class ModelLookupCommands : public QObject
{
    Q_OBJECT

public:
    explicit ModelLookupCommands(AppDelegate *application, QObject *parent = nullptr);

    static const QString applicationIDKey;
    static const QString applicationNameKey;
    static const QString applicationWebPageKey;
    static const QString searchAddressKey;
    static const QString linkEntryKey;

    // Opens each host's model link with the system's handler when the application is
    // installed; otherwise offers its download page in one alert.
    void openInModelLookupApplication(const QList<Device *> &hosts);
    // Opens the site's search for the hosts' model identifiers; beeps without hosts.
    void searchModelLookupWebsite(const QList<Device *> &hosts);

    // The setting of `key`, or its default when unset or empty.
    QString setting(const QString &key) const;

private:
    AppDelegate *m_application;
};
