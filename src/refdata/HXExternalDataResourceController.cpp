#include "refdata/HXExternalDataResourceController.h"

#include "model/ImageResources.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "model/predicate/Predicate.h"
#include "platform/Clock.h"
#include "refdata/HXCustomIconFile.h"
#include "refdata/HXDeviceToImageValueTransformer.h"
#include "refdata/PropertyListReader.h"

#include <QCollator>
#include <QDir>
#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <cerrno>
#include <sys/stat.h>

// Registers the compiled-in resources (they live in a static library, whose resource
// object the linker would otherwise drop). Outside any namespace, as the resource's
// initializer is a global function.
static void initRefdataResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(refdata);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

// The bytes of a resource: in place for an uncompressed compiled-in resource, else a copy.
QByteArray resourceBytes(const QString &path, bool *ok)
{
    QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data()) {
        *ok = true;
        return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size()));
    }
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// The texts of a dictionary; none when a value is not a text.
std::optional<QHash<QString, QString>> textDictionary(const QVariantMap &map)
{
    QHash<QString, QString> texts;
    texts.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

// The texts of a dictionary, leaving out entries that are not texts.
QHash<QString, QString> textEntries(const QVariantMap &map)
{
    QHash<QString, QString> texts;
    texts.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

// The file-name filters of the icon folders. The system folders hold SVG artwork where the
// operating system's hold ".icns" files.
const QString kSystemIconsFilter = QStringLiteral(
    "(((self ENDSWITH '.svg') AND (self BEGINSWITH 'com.apple')) OR (self CONTAINS 'NetworkIcon') OR "
    "(self CONTAINS 'generic-pc') OR (self CONTAINS 'TimeMachineDisk') OR (self CONTAINS 'FileServerIcon')) AND "
    "NOT ((self CONTAINS 'ipad') OR (self CONTAINS 'ipod') OR (self CONTAINS 'iphone'))");
const QString kMobileDeviceIconsFilter
    = QStringLiteral("((self ENDSWITH '.svg') AND (self BEGINSWITH 'com.apple')) OR (self BEGINSWITH 'public.generic-pc')");
const QString kCustomIconsFilter = QStringLiteral("(self ENDSWITH '.tiff')");

QStringList filtered(const QStringList &names, const QString &filter)
{
    const Predicate predicate = Predicate::parse(filter);
    QStringList kept;
    for (const QString &name : names) {
        if (predicate.evaluate(name))
            kept << name;
    }
    return kept;
}

// The names of a folder's entries; none when it cannot be listed.
std::optional<QStringList> folderListing(const QString &path, QDir::SortFlags sort = QDir::Unsorted)
{
    QDir dir(path);
    if (path.isEmpty() || !dir.exists() || !dir.isReadable())
        return std::nullopt;
    return dir.entryList(QDir::Files | QDir::NoDotAndDotDot, sort);
}

} // namespace

HXExternalDataResourceController *HXExternalDataResourceController::sharedInstance()
{
    static HXExternalDataResourceController instance(defaultResourceDirectory());
    return &instance;
}

QString HXExternalDataResourceController::defaultResourceDirectory()
{
    initRefdataResources();
    return QStringLiteral(":/refdata");
}

HXExternalDataResourceController::HXExternalDataResourceController(
    const QString &resourceDirectory, UserDefaults *defaults, QObject *parent)
    : QObject(parent)
    , m_resourceDirectory(resourceDirectory)
    , m_defaults(defaults)
    , m_MACVendorDictionary(loadMACVendorDictionary())
    , m_systemIconsDirectory(QStringLiteral(":/hostimages/CoreTypes"))
    , m_mobileDeviceIconsDirectory(QStringLiteral(":/hostimages/MobileDevices"))
{
    hxImageResourcePath(QString()); // registers the compiled-in artwork
}

HXExternalDataResourceController::~HXExternalDataResourceController() = default;

QString HXExternalDataResourceController::resourcePath(const QString &name, const QString &type) const
{
    return m_resourceDirectory + QLatin1Char('/') + name + QLatin1Char('.') + type;
}

bool HXExternalDataResourceController::hasResource(const QString &name, const QString &type) const
{
    return QFileInfo(resourcePath(name, type)).isFile();
}

std::optional<HXExternalDataResourceController::VendorDictionary>
HXExternalDataResourceController::loadMACVendorDictionary() const
{
    if (!hasResource(QStringLiteral("OUI"), QStringLiteral("bin"))) {
        hxLog(QStringLiteral("WARNING: #iuahduzw8"));
        return std::nullopt;
    }
    bool ok = false;
    const QByteArray bytes = resourceBytes(resourcePath(QStringLiteral("OUI"), QStringLiteral("bin")), &ok);
    return ok ? MACVendorTable::fromData(bytes) : std::nullopt;
}

std::optional<HXExternalDataResourceController::ServicesDictionary>
HXExternalDataResourceController::servicesDictionary()
{
    if (_servicesDictionary)
        return _servicesDictionary;
    if (!hasResource(QStringLiteral("Services"))) {
        hxLog(QStringLiteral("WARNING: #wzfguqze"));
        return std::nullopt;
    }
    const std::optional<QVariantMap> file
        = PropertyListReader::readDictionary(resourcePath(QStringLiteral("Services")));
    if (!file)
        return std::nullopt;

    ServicesDictionary table;
    table.reserve(file->size());
    for (auto it = file->cbegin(); it != file->cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantMap)
            table.insert(it.key(), it.value().toMap());
    }

    const QString scheme = QStringLiteral("scheme");
    const UserDefaults *defaults = m_defaults ? m_defaults : UserDefaults::standard();
    const QVariantMap portList = defaults->dictionaryForKey(QStringLiteral("PortList"));
    for (auto it = portList.cbegin(); it != portList.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            continue;
        ServiceEntry entry = table.value(it.key());
        entry.insert(scheme, it.value().toString());
        table.insert(it.key(), entry);
    }
    _servicesDictionary = std::move(table);
    return _servicesDictionary;
}

void HXExternalDataResourceController::setServicesDictionary(std::optional<ServicesDictionary> table)
{
    _servicesDictionary = std::move(table);
}

const std::optional<HXExternalDataResourceController::ModelIDInfoDictionary> &
HXExternalDataResourceController::modelIDURLsDictionary()
{
    if (!m_modelIDURLsDictionary) {
        std::optional<ModelIDInfoDictionary> table;
        if (!hasResource(QStringLiteral("ModelIDInfo"))) {
            hxLog(QStringLiteral("WARNING: #f6zdzzfu"));
        } else if (std::optional<QVariantMap> file
            = PropertyListReader::readDictionary(resourcePath(QStringLiteral("ModelIDInfo")))) {
            file->remove(QStringLiteral("Copyright"));
            table.emplace();
            table->reserve(file->size());
            // Only dictionaries of texts are model information; anything else is left out.
            for (auto it = file->cbegin(); it != file->cend(); ++it) {
                if (it.value().typeId() != QMetaType::QVariantMap)
                    continue;
                if (std::optional<ModelIDInfo> info = textDictionary(it.value().toMap()))
                    table->insert(it.key(), *info);
            }
        }
        m_modelIDURLsDictionary = std::move(table);
    }
    return *m_modelIDURLsDictionary;
}

const std::optional<HXExternalDataResourceController::StringDictionary> &
HXExternalDataResourceController::internalNameToModelIDDictionary()
{
    if (!m_internalNameToModelIDDictionary) {
        std::optional<StringDictionary> table;
        if (!hasResource(QStringLiteral("InternalNameToModelID"))) {
            hxLog(QStringLiteral("WARNING: #rgf!76fU"));
        } else if (std::optional<QVariantMap> file
            = PropertyListReader::readDictionary(resourcePath(QStringLiteral("InternalNameToModelID")))) {
            table = textEntries(*file);
        }
        m_internalNameToModelIDDictionary = std::move(table);
    }
    return *m_internalNameToModelIDDictionary;
}

const HXExternalDataResourceController::StringDictionary &
HXExternalDataResourceController::mdnsSServiceNamesDictionary()
{
    if (!m_mdnsSServiceNamesDictionary) {
        // No absent state: a missing or malformed resource leaves the table empty.
        const std::optional<QVariantMap> file
            = PropertyListReader::readDictionary(resourcePath(QStringLiteral("MDNSServiceNames")));
        if (!file)
            hxLog(QStringLiteral("WARNING: Couldn't read the DNS-SD service names."));
        m_mdnsSServiceNamesDictionary = file ? textEntries(*file) : StringDictionary();
    }
    return *m_mdnsSServiceNamesDictionary;
}

QUrl HXExternalDataResourceController::applicationCustomIconsDirectory()
{
    if (!m_applicationCustomIconsDirectory) {
        const QString path = HXLog::dataFolder() + QStringLiteral("/Custom_Icons");
        struct stat info;
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            // Only the last folder is made: the data folder belongs to the application's start.
            if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
                hxLog(qt_error_string(errno));
        }
        m_applicationCustomIconsDirectory = QUrl::fromLocalFile(path);
    }
    return *m_applicationCustomIconsDirectory;
}

std::optional<QList<HostImage>> HXExternalDataResourceController::decodedHostImageEntries() const
{
    QString error;
    std::optional<QList<HostImage>> entries;
    QFile file(resourcePath(QStringLiteral("Images")));
    if (file.open(QIODevice::ReadOnly))
        entries = HostImage::decodeList(file.readAll(), &error);
    else
        error = file.errorString();
    if (!entries)
        hxLog(QStringLiteral("ERROR: #28UEF ") + error);
    return entries;
}

const std::optional<QStringList> &HXExternalDataResourceController::extraIconFileNames()
{
    if (!m_extraIconFileNames) {
        std::optional<QStringList> names;
        if (!hasResource(QStringLiteral("ExtraIconList"))) {
            hxLog(QStringLiteral("WARNING: #me7h873h"));
        } else {
            names.emplace();
            const std::optional<QVariantMap> file
                = PropertyListReader::readDictionary(resourcePath(QStringLiteral("ExtraIconList")));
            if (!file)
                hxLog(QStringLiteral("WARNING: Couldn't read the extra icon list."));
            else {
                for (auto entry = file->cbegin(); entry != file->cend(); ++entry) {
                    if (entry.value().typeId() != QMetaType::QString)
                        continue;
                    names->append(entry.value().toString());
                    // The key is the image's name as people know it ("AirPort Express").
                    m_extraIconTitles.insert(entry.value().toString(), entry.key());
                }
            }
        }
        m_extraIconFileNames = std::move(names);
    }
    return *m_extraIconFileNames;
}

bool HXExternalDataResourceController::showsSeasonalImages(const QDate &today)
{
    return today.month() == 4 && (today.day() == 28 || today.day() == 29);
}

const std::optional<HXHostImageList> &HXExternalDataResourceController::blackAndWhiteHostImagesArray()
{
    if (!m_blackAndWhiteHostImagesArray) {
        std::optional<QList<HostImage>> decoded = decodedHostImageEntries();
        QList<HostImage> entries = decoded.value_or(QList<HostImage>());
        if (decoded) {
            if (!showsSeasonalImages(Clock::now().toLocalTime().date())) {
                const auto santa = std::find_if(
                    entries.begin(), entries.end(), [](const HostImage &e) { return e.name == QLatin1String("Santa"); });
                if (santa != entries.end())
                    entries.erase(santa);
                else
                    hxLog(QStringLiteral("WARNING: #24gr873u"));
            }
        }
        std::stable_sort(entries.begin(), entries.end(),
            [](const HostImage &a, const HostImage &b) { return a.name < b.name; });
        HXHostImageList images;
        images.reserve(entries.size());
        for (const HostImage &entry : std::as_const(entries))
            images << HXHostImage::withEntry(entry);
        m_blackAndWhiteHostImagesArray = std::optional<HXHostImageList>(std::move(images));
    }
    return *m_blackAndWhiteHostImagesArray;
}

const std::optional<HXHostImageList> &HXExternalDataResourceController::systemHostImagesArray()
{
    if (!m_systemHostImagesArray) {
        m_systemHostImagesArray.emplace();
        const std::optional<QStringList> system = folderListing(m_systemIconsDirectory);
        if (!system) {
            hxLog(QStringLiteral("ERROR: #nud92; Couldn't find System Images."));
            return *m_systemHostImagesArray;
        }
        QStringList names = filtered(*system, kSystemIconsFilter);
        const UserDefaults *defaults = m_defaults ? m_defaults : UserDefaults::standard();
        if (defaults->boolForKey(QStringLiteral("ShowMobileDeviceIcons"))) {
            const std::optional<QStringList> mobile = folderListing(m_mobileDeviceIconsDirectory);
            if (!mobile) {
                hxLog(QStringLiteral("ERROR: #93fju; Couldn't find mobile System Images."));
                return *m_systemHostImagesArray;
            }
            names << filtered(*mobile, kMobileDeviceIconsFilter);
        }
        std::stable_sort(names.begin(), names.end());
        HXHostImageList images;
        images.reserve(names.size());
        for (const QString &name : std::as_const(names))
            images << HXHostImage::withFileName(name, HXHostImageType::System, this);
        *m_systemHostImagesArray = std::move(images);
    }
    return *m_systemHostImagesArray;
}

const std::optional<HXHostImageList> &HXExternalDataResourceController::extraHostImagesArray()
{
    if (!m_extraHostImagesArray) {
        m_extraHostImagesArray.emplace();
        if (const std::optional<QStringList> &names = extraIconFileNames()) {
            HXHostImageList images;
            images.reserve(names->size());
            for (const QString &name : *names) {
                images << HXHostImage::withFileName(name, HXHostImageType::Extra, this);
                if (const QString title = m_extraIconTitles.value(name); !title.trimmed().isEmpty())
                    images.last()->setName(title);
            }
            *m_extraHostImagesArray = std::move(images);
        }
    }
    return *m_extraHostImagesArray;
}

std::optional<HXHostImageList> HXExternalDataResourceController::customHostImagesArray()
{
    if (_customHostImagesArray)
        return _customHostImagesArray;
    const QString folder = applicationCustomIconsDirectory().toLocalFile();
    const std::optional<QStringList> listing = folderListing(folder);
    if (!listing) {
        hxLog(QStringLiteral("ERROR: #c3z8z; Couldn't find Custom Images."));
        return std::nullopt;
    }
    HXHostImageList images;
    for (const QString &name : filtered(*listing, kCustomIconsFilter)) {
        // A damaged file would only ever show the generic image: it is left out.
        QString error;
        if (!HXCustomIconFile::imageSizes(folder + QLatin1Char('/') + name, &error)) {
            hxLog(QStringLiteral("WARNING: Skipped custom icon \"") + name + QStringLiteral("\": ") + error);
            continue;
        }
        std::shared_ptr<HXHostImage> image = HXHostImage::withFileName(name, HXHostImageType::Custom, this);
        if (isSafeHostImageKey(image->key()))
            images << image;
    }
    // By name as people sort them ("Printer", "Printer 2", "printer 10"): a folder listing
    // has no order of its own here.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(images.begin(), images.end(),
        [&collator](const auto &a, const auto &b) { return collator.compare(a->key(), b->key()) < 0; });
    _customHostImagesArray = std::move(images);
    return _customHostImagesArray;
}

QIcon HXExternalDataResourceController::cachedHostImage(const QString &fileName)
{
    if (const auto it = allocatedHostImages.constFind(fileName); it != allocatedHostImages.cend())
        return *it;
    const QIcon icon = HXDeviceToImageValueTransformer(this).transformedValue(fileName);
    if (!icon.isNull())
        allocatedHostImages.insert(fileName, icon);
    return icon;
}

QString HXExternalDataResourceController::ouiForMAC(QStringView mac)
{
    return MACVendorTable::prefixOfMAC(mac);
}

std::optional<HXExternalDataResourceController::ServiceEntry> HXExternalDataResourceController::serviceEntryForPort(
    int port)
{
    const std::optional<ServicesDictionary> table = servicesDictionary();
    if (!table)
        return std::nullopt;
    const auto it = table->constFind(QString::number(port));
    if (it == table->cend())
        return std::nullopt;
    return *it;
}

QString HXExternalDataResourceController::modelIDForInternalName(const QString &name)
{
    const std::optional<StringDictionary> &table = internalNameToModelIDDictionary();
    return table ? table->value(name, name) : name;
}

QString HXExternalDataResourceController::mdnsServiceName(QStringView serviceType)
{
    QStringView label = serviceType.trimmed();
    const qsizetype dot = label.indexOf(u'.');
    if (dot >= 0)
        label = label.first(dot);
    if (label.startsWith(u'_'))
        label = label.sliced(1);
    if (label.isEmpty())
        return {};
    return mdnsSServiceNamesDictionary().value(label.toString());
}

#include "moc_HXExternalDataResourceController.cpp"
