#include "refdata/HXHostImage.h"

#include "model/ImageResources.h"
#include "model/Localization.h"
#include "refdata/HXDeviceToImageValueTransformer.h"

#include <utility>

std::optional<HXHostImageType> hostImageTypeFromRawValue(int rawValue)
{
    switch (rawValue) {
    case 0:
        return HXHostImageType::BlackWhite;
    case 1:
        return HXHostImageType::System;
    case 2:
        return HXHostImageType::Extra;
    case 3:
        return HXHostImageType::Custom;
    default:
        return std::nullopt;
    }
}

QString hostImageTypeTitle(HXHostImageType type)
{
    switch (type) {
    case HXHostImageType::Custom:
        return hxLocalized("Custom Images");
    case HXHostImageType::BlackWhite:
        return hxLocalized("Black & White Images");
    case HXHostImageType::System:
        return hxLocalized("System Images");
    case HXHostImageType::Extra:
        return hxLocalized("Extra Images");
    }
    return {};
}

bool isSafeHostImageKey(const QString &key)
{
    return !key.isEmpty() && !key.contains(QLatin1Char('/')) && !key.startsWith(QLatin1Char('.'));
}

HXHostImage::HXHostImage(HXExternalDataResourceController *controller)
    : m_controller(controller)
{
}

std::shared_ptr<HXHostImage> HXHostImage::withEntry(const HostImage &entry)
{
    std::shared_ptr<HXHostImage> image(new HXHostImage(nullptr));
    image->m_hostImage = entry;
    image->m_type = HXHostImageType::BlackWhite;
    return image;
}

std::shared_ptr<HXHostImage> HXHostImage::withFileName(
    const QString &fileName, HXHostImageType type, HXExternalDataResourceController *controller)
{
    std::shared_ptr<HXHostImage> image(new HXHostImage(controller));
    image->setFileName(fileName);
    image->m_type = type;
    return image;
}

std::optional<QString> HXHostImage::fileName() const
{
    if (m_hostImage)
        return m_hostImage->name;
    return _fileName;
}

void HXHostImage::setFileName(const QString &fileName)
{
    // Only the last extension goes: "photo.tiff.tiff" is the file of the key "photo.tiff".
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot > slash && dot + 1 < fileName.size())
        _fileName = fileName.left(dot);
    else
        _fileName = fileName;
}

std::optional<QString> HXHostImage::displayNameForFileName(const QString &fileName, HXHostImageType type)
{
    QString cleaned = fileName;
    cleaned.remove(QStringLiteral("com.apple."));
    cleaned.remove(QLatin1Char('-'));
    cleaned.remove(QLatin1Char('.'));
    if (type != HXHostImageType::System)
        return cleaned;
    if (cleaned.isEmpty())
        return std::nullopt;

    // A blank before each capital that does not follow an "i": "AlertCautionIcon" reads
    // "Alert Caution Icon", "iMac" stays whole.
    QString spaced;
    spaced.reserve(cleaned.size() + 8);
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const QChar unit = cleaned.at(i);
        const bool capital = unit.isUpper() || unit.category() == QChar::Letter_Titlecase;
        if (i > 0 && cleaned.at(i - 1) != QLatin1Char('i') && capital)
            spaced += QLatin1Char(' ');
        spaced += unit;
    }

    // In this order: "macbookpro" before "macbook". Blanks in the replacements are meant.
    static const std::pair<const char *, const char *> replacements[] = {
        { "imac", "iMac " },
        { "ibook", "iBook " },
        { "powerbook", "PowerBook" },
        { "powermac", "PowerMac" },
        { "emac", "eMac" },
        { "xserve", "XServe" },
        { "macmini", "Mac Mini" },
        { "iphone", "iPhone " },
        { "ipad", "iPad " },
        { "macbookpro", "MacBook Pro " },
        { "macbook", "MacBook " },
        { "retina", " Retina" },
        { "ipodtouch", "iPod Touch " },
        { "airport", "AirPort" },
        { "extreme", " Extreme" },
        { "g4", " G4 " },
        { "g3", " G3 " },
        { "g5", " G5 " },
        { "unibody", " Unibody " },
        { "appletv", "Apple TV " },
        { "macpro", "Mac Pro " },
        { "timecapsule", "Time Capsule" },
        { "cinemadisplay", "Cinema Display " },
        { "led", "LED " },
        { "publicgenericpc", "Generic PC " },
    };
    for (const auto &[from, to] : replacements)
        spaced.replace(QLatin1String(from), QLatin1String(to));
    return spaced;
}

std::optional<QString> HXHostImage::name() const
{
    if (_name)
        return _name;
    if (m_hostImage)
        return m_hostImage->name;
    const std::optional<QString> file = fileName();
    if (!file)
        return std::nullopt;
    _name = displayNameForFileName(*file, m_type);
    return _name;
}

QIcon HXHostImage::image() const
{
    if (_image)
        return *_image;
    if (m_hostImage) {
        _image = hxImageNamed(m_hostImage->name);
    } else if (const std::optional<QString> file = fileName()) {
        const QIcon icon = HXDeviceToImageValueTransformer(m_controller).transformedValue(*file);
        if (!icon.isNull())
            _image = icon;
    }
    if (_image && _image->isNull())
        _image.reset(); // an absent image is not remembered
    return _image.value_or(QIcon());
}

QString HXHostImage::description() const
{
    const auto optionalText = [](const std::optional<QString> &text) {
        return text ? QStringLiteral("Optional(\"") + *text + QStringLiteral("\")") : QStringLiteral("nil");
    };
    return QStringLiteral("name: ") + optionalText(name()) + QStringLiteral("; fileName: ") + optionalText(fileName())
        + QStringLiteral("; hasImage: ") + (image().isNull() ? QStringLiteral("false") : QStringLiteral("true"));
}
