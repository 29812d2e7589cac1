#pragma once

#include "refdata/HXHostImage.h"
#include "refdata/HostImage.h"
#include "refdata/MACVendorTable.h"

class UserDefaults;

#include <QDate>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>

// The one shared holder of the reference data shipped among the application's resources:
// vendor names of MAC prefixes, services of well-known TCP ports (merged with the user's
// PortList), Mac model information, internal model names, readable DNS-SD service-type
// names, and the lists behind the host image catalogue.
//
// Each table is a file of the resource directory (":/refdata", compiled into the binary):
// "<name>.plist", a property list, except the vendor table "OUI.bin" (see MACVendorTable).
// The vendor table is loaded when the controller is made and never changed afterwards, so it
// may be read from any thread. Everything else is loaded on first read, on the main thread,
// and kept for the life of the process, a failed load included; only the services table is
// discarded and rebuilt (after PortList changes).
class HXExternalDataResourceController : public QObject
{
    Q_OBJECT

public:
    // MAC prefix ("00:1A:2B", upper case) -> vendor name; read in place from the
    // compiled-in table (value(), contains(), keys(), values(), size()).
    using VendorDictionary = MACVendorTable;
    // One port of the services table: "scheme" (the service name, also its URL scheme),
    // "comment" (its description) and any further keys of the resource, carried along.
    using ServiceEntry = QVariantMap;
    // Port number as decimal text -> entry.
    using ServicesDictionary = QHash<QString, ServiceEntry>;
    // Texts of one model: "model", "architecture", "processor", "description",
    // "imagePath" (the name of the model's icon), where known.
    using ModelIDInfo = QHash<QString, QString>;
    // Model identifier ("MacBookPro18,3") -> its information.
    using ModelIDInfoDictionary = QHash<QString, ModelIDInfo>;
    using StringDictionary = QHash<QString, QString>;

    // The shared instance over the compiled-in resources; made on first use, on the main
    // thread, and kept for the life of the process.
    static HXExternalDataResourceController *sharedInstance();

    // A controller over the tables of `resourceDirectory` that reads PortList from `defaults`
    // (UserDefaults::standard() when none). Tests use folders and defaults of their own; the
    // shared instance uses defaultResourceDirectory(). Loads the vendor table.
    explicit HXExternalDataResourceController(
        const QString &resourceDirectory, UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    ~HXExternalDataResourceController() override;

    static QString defaultResourceDirectory(); // ":/refdata"
    QString resourceDirectory() const { return m_resourceDirectory; }

    // --- The tables ------------------------------------------------------------------------

    // Vendor name by MAC prefix; absent when the "OUI" resource is missing or unreadable.
    // Filled once in the constructor and immutable: safe to read from any thread.
    const std::optional<VendorDictionary> &MACVendorDictionary() const { return m_MACVendorDictionary; }

    // The services table: the "Services" resource with PortList merged in, built on the
    // first read after creation or after a reset; absent when the resource is missing
    // (logged on every read) or unreadable (tried again on every read).
    std::optional<ServicesDictionary> servicesDictionary();
    // Writers pass std::nullopt to discard the table after a change of PortList, then post
    // HXServiceNameDictionaryDidResetNotification through the NotificationHub.
    void setServicesDictionary(std::optional<ServicesDictionary> table);

    // Model information by model identifier (the resource's "Copyright" entry removed);
    // absent when "ModelIDInfo" is missing or unreadable. Loaded once.
    const std::optional<ModelIDInfoDictionary> &modelIDURLsDictionary();
    // Model identifier by internal model name; absent when "InternalNameToModelID" is
    // missing or unreadable. Loaded once.
    const std::optional<StringDictionary> &internalNameToModelIDDictionary();
    // Readable names of DNS-SD service types, keyed by the type's first label without its
    // leading underscore ("http" for _http._tcp.). Loaded once; empty (with a warning) when
    // the resource is missing or malformed.
    const StringDictionary &mdnsSServiceNamesDictionary();

    // The folder of the user's own host icons, "Custom_Icons" in the application data folder
    // (HXLog::dataFolder(), $XDG_DATA_HOME/Halvexo); created on first read when missing (the
    // data folder itself is not made here). Kept once made.
    QUrl applicationCustomIconsDirectory();

    // The icon file names of the "ExtraIconList" resource (the values of its dictionary, in
    // key order); absent, with "WARNING: #me7h873h", when the resource is missing. Loaded once.
    const std::optional<QStringList> &extraIconFileNames();

    // --- The host image catalogue -----------------------------------------------------------

    // The folders standing in for the operating system's icon folders: the system icons
    // (":/hostimages/CoreTypes") and the mobile-device icons (":/hostimages/MobileDevices"),
    // artwork that ships with the application as "<key>.svg".
    QString systemIconsDirectory() const { return m_systemIconsDirectory; }
    QString mobileDeviceIconsDirectory() const { return m_mobileDeviceIconsDirectory; }

    // The four groups, each built on its first read and then kept (the custom group until it
    // is discarded). Black and white: the entries of "Images" by name, "Santa" only on the
    // 28th and 29th of April; system: the system folder's names passing its filter, with the
    // mobile-device folder's when ShowMobileDeviceIcons is on, by file name; extra: the
    // files of "ExtraIconList"; custom: the readable TIFF files of the custom icons folder.
    const std::optional<HXHostImageList> &blackAndWhiteHostImagesArray();
    const std::optional<HXHostImageList> &systemHostImagesArray();
    const std::optional<HXHostImageList> &extraHostImagesArray();
    // Absent (and tried again on the next read) when the custom folder cannot be listed.
    std::optional<HXHostImageList> customHostImagesArray();
    // Forgets the custom group, after icons were added or deleted; the next read lists the
    // folder again.
    void discardCustomHostImagesArray() { _customHostImagesArray.reset(); }

    // Whether the seasonal catalogue entry is shown on `today`.
    static bool showsSeasonalImages(const QDate &today);

    // The image of an image key through the device-to-image transformer, kept once found;
    // a null icon (not kept) when there is none.
    QIcon cachedHostImage(const QString &fileName);
    // Forgets the kept image of a key whose custom icon file was deleted or written anew.
    void discardCachedHostImage(const QString &fileName) { allocatedHostImages.remove(fileName); }

    // --- Lookups over the tables -----------------------------------------------------------

    // The MAC prefix ("00:1A:2B") of a MAC address in any common notation, or an empty text
    // (MACVendorTable::prefixOfMAC).
    static QString ouiForMAC(QStringView mac);
    // The services entry of a port, or none.
    std::optional<ServiceEntry> serviceEntryForPort(int port);
    // The model identifier an internal model name stands for, or the text unchanged.
    QString modelIDForInternalName(const QString &name);
    // The readable name of a DNS-SD service type given as "_http._tcp.", "_http" or
    // "http"; an empty text when the table has none.
    QString mdnsServiceName(QStringView serviceType);

private:
    friend struct HXExternalDataResourceControllerTestAccess;
    QString resourcePath(const QString &name, const QString &type = QStringLiteral("plist")) const;
    bool hasResource(const QString &name, const QString &type = QStringLiteral("plist")) const;
    std::optional<VendorDictionary> loadMACVendorDictionary() const;
    std::optional<QList<HostImage>> decodedHostImageEntries() const;

    QString m_resourceDirectory;
    UserDefaults *m_defaults = nullptr;

    // Fields in the order of the reference data's description; a lazy field is
    // std::optional<std::optional<T>>: outer empty = not loaded, inner empty = load failed.
    std::optional<ServicesDictionary> _servicesDictionary;
    std::optional<std::optional<ModelIDInfoDictionary>> m_modelIDURLsDictionary;
    std::optional<std::optional<StringDictionary>> m_internalNameToModelIDDictionary;
    std::optional<StringDictionary> m_mdnsSServiceNamesDictionary;
    std::optional<std::optional<QStringList>> m_extraIconFileNames;
    QHash<QString, QString> m_extraIconTitles; // file name -> the list's key
    std::optional<QUrl> m_applicationCustomIconsDirectory;
    std::optional<VendorDictionary> m_MACVendorDictionary;

    QHash<QString, QIcon> allocatedHostImages;
    std::optional<std::optional<HXHostImageList>> m_extraHostImagesArray;
    std::optional<HXHostImageList> _customHostImagesArray;
    std::optional<std::optional<HXHostImageList>> m_blackAndWhiteHostImagesArray;
    std::optional<std::optional<HXHostImageList>> m_systemHostImagesArray;
    QString m_systemIconsDirectory;
    QString m_mobileDeviceIconsDirectory;
};
