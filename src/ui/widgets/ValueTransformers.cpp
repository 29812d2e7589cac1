#include "ValueTransformers.h"

#include "model/ImageResources.h"
#include "model/Localization.h"
#include "model/entities/ScanType.h"
#include "platform/HXLog.h"
#include "refdata/HXDeviceToImageValueTransformer.h"

#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QPixmap>
#include <cmath>
#include <map>

bool hxIsNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// --- Registry ---------------------------------------------------------------------------

namespace {
struct Registry
{
    QMutex mutex;
    std::map<QString, std::unique_ptr<HXValueTransformer>> byName;

    Registry()
    {
        add<BoolToStatusImageTransformer>("BoolToStatusImageTransformer");
        add<NSStringToNSAttributedStringTransformer>("NSStringToNSAttributedStringTransformer");
        add<HXNilToColorValueTransformer>("HXNilToColorValueTransformer");
        add<DeviceImageTransformer>("HXDeviceToImageValueTransformer");
        add<HXEmptyIPOrDomainStringToDescriptionValueTransformer>(
            "HXEmptyIPOrDomainStringToDescriptionValueTransformer");
        add<HXBoolToStringValueTransformer>("HXBoolToStringValueTransformer");
        add<HXIsNotMultiple>("HXIsNotMultiple");
        add<HXHostResponseTimeTransformer>("HXHostResponseTimeTransformer");
        add<HXScanCustomTypeToBoolTransformer>("HXScanCustomTypeToBoolTransformer");
    }
    template<class T> void add(const char *name) { byName[QString::fromLatin1(name)] = std::make_unique<T>(); }
};

Registry &registry()
{
    static Registry instance;
    return instance;
}
} // namespace

const HXValueTransformer *HXValueTransformer::valueTransformerForName(const QString &name)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second.get();
}

// --- Status image -----------------------------------------------------------------------

bool BoolToStatusImageTransformer::boolValue(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QString) {
        // NSString's boolValue: a leading Y, y, T, t or a non-zero digit means true.
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return false;
        const QChar c = text.at(0);
        if (c == u'Y' || c == u'y' || c == u'T' || c == u't')
            return true;
        return text.toLongLong() != 0;
    }
    return hxIsNumber(value) && value.toDouble() != 0.0;
}

QIcon BoolToStatusImageTransformer::image(bool value)
{
    return value ? hxImageNamed(QStringLiteral("NSStatusAvailable"), QStringLiteral("user-available"))
                 : hxImageNamed(QStringLiteral("NSStatusUnavailable"), QStringLiteral("user-busy"));
}

QVariant BoolToStatusImageTransformer::transformedValue(const QVariant &value) const
{
    return QVariant::fromValue(image(boolValue(value)));
}

// --- Attributed text --------------------------------------------------------------------

QFont NSStringToNSAttributedStringTransformer::font()
{
    QFont font(QStringLiteral("Courier"), 10);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

QVariant NSStringToNSAttributedStringTransformer::transformedValue(const QVariant &value) const
{
    if (value.metaType().id() != QMetaType::QString)
        return QVariant();
    return QVariant::fromValue(HXAttributedText { value.toString(), font() });
}

QVariant NSStringToNSAttributedStringTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (!value.canConvert<HXAttributedText>() || value.metaType() != QMetaType::fromType<HXAttributedText>())
        return QVariant();
    return value.value<HXAttributedText>().text;
}

// --- Nil to colour ----------------------------------------------------------------------

QColor HXNilToColorValueTransformer::color(bool isNil, const QPalette &palette)
{
    return isNil ? palette.color(QPalette::Disabled, QPalette::Text) : palette.color(QPalette::Active, QPalette::Text);
}

QVariant HXNilToColorValueTransformer::transformedValue(const QVariant &value) const
{
    return color(!value.isValid(), QGuiApplication::palette());
}

// --- Host image -------------------------------------------------------------------------

DeviceImageTransformer::DeviceImageTransformer(FolderProvider customIconsFolder)
    : m_customIconsFolder(std::move(customIconsFolder))
{
}

QIcon DeviceImageTransformer::genericImage()
{
    return HXDeviceToImageValueTransformer().genericImage();
}

QIcon DeviceImageTransformer::image(const QVariant &value) const
{
    return HXDeviceToImageValueTransformer(nullptr, m_customIconsFolder).transformedValue(value);
}

QVariant DeviceImageTransformer::transformedValue(const QVariant &value) const
{
    const QIcon icon = image(value);
    return icon.isNull() ? QVariant() : QVariant::fromValue(icon);
}

// --- Texts ------------------------------------------------------------------------------

QString HXEmptyIPOrDomainStringToDescriptionValueTransformer::description(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QString)
        return hxLocalized("Send via public IP or domain");
    return hxFormat(hxLocalized("Send via %@"), { value.toString() });
}

QString HXBoolToStringValueTransformer::text(const QVariant &value)
{
    if (!hxIsNumber(value))
        return QString();
    return value.toDouble() != 0.0 ? hxLocalized("Yes") : hxLocalized("No");
}

QVariant HXBoolToStringValueTransformer::transformedValue(const QVariant &value) const
{
    const QString t = text(value);
    return t.isNull() ? QVariant() : QVariant(t);
}

QString HXHostResponseTimeTransformer::text(const QVariant &milliseconds)
{
    if (!hxIsNumber(milliseconds))
        return QString();
    const double ms = milliseconds.toDouble();
    if (float(ms) <= 0.0f)
        return hxLocalized("n/a");
    if (!std::isfinite(ms))
        return QString();
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(std::ceil(ms), 'f', 0) + QStringLiteral(" ms");
}

QVariant HXHostResponseTimeTransformer::transformedValue(const QVariant &value) const
{
    const QString t = text(value);
    return t.isNull() ? QVariant() : QVariant(t);
}

QVariant HXScanCustomTypeToBoolTransformer::transformedValue(const QVariant &value) const
{
    if (value.metaType() != QMetaType::fromType<ScanType>())
        return QVariant();
    return value.value<ScanType>() == ScanType::Custom;
}
