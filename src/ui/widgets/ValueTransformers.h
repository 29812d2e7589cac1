#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// The window's value transformers: stateless conversions of model values into display
// values that delegates and panes call. Each class has typed static functions for callers
// that know the types, and implements HXValueTransformer for callers that find a
// transformer by its class name (a column that names one) and pass QVariants.
//
// "nil" is an invalid QVariant; a transformed value of nil is an invalid QVariant too.
class HXValueTransformer
{
public:
    virtual ~HXValueTransformer() = default;

    // The type of the transformed value (QMetaType::QIcon, QMetaType::QString, ...).
    virtual QMetaType transformedValueType() const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant transformedValue(const QVariant &value) const = 0;
    // Only meaningful when allowsReverseTransformation(); nil otherwise.
    virtual QVariant reverseTransformedValue(const QVariant &) const { return QVariant(); }

    // The transformer registered under a name: the nine transformers under the names that
    // columns and panes use (their class names); nullptr for an unknown name.
    static const HXValueTransformer *valueTransformerForName(const QString &name);
};

// A text with the font it shows in (the stand-in for an attributed string).
struct HXAttributedText
{
    QString text;
    QFont font;
};
Q_DECLARE_METATYPE(HXAttributedText)

// true -> the image "NSStatusAvailable"; false or nil -> "NSStatusUnavailable".
// Numbers, Booleans and texts count by their truth value ("YES", "true", "1").
class BoolToStatusImageTransformer : public HXValueTransformer
{
public:
    static QIcon image(bool value);
    static bool boolValue(const QVariant &value);

    QMetaType transformedValueType() const override { return QMetaType::fromType<QIcon>(); }
    QVariant transformedValue(const QVariant &value) const override;
};

// A text -> the text in the 10-point Courier font (a monospaced face where Courier is
// missing); back: the plain text. nil stays nil both ways.
class NSStringToNSAttributedStringTransformer : public HXValueTransformer
{
public:
    static QFont font();

    QMetaType transformedValueType() const override { return QMetaType::fromType<HXAttributedText>(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant &value) const override;
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// nil -> the palette's disabled text colour; anything else -> its text colour.
class HXNilToColorValueTransformer : public HXValueTransformer
{
public:
    static QColor color(bool isNil, const QPalette &palette);

    QMetaType transformedValueType() const override { return QMetaType::fromType<QColor>(); }
    QVariant transformedValue(const QVariant &value) const override; // application palette
};

// An image key (Device.imageName) -> the host's image; registered under the name
// "HXDeviceToImageValueTransformer". The look-up of HXDeviceToImageValueTransformer
// (refdata): the application's images, the system and mobile-device icon folders,
// "<key>.tiff" in the custom icons folder, else the generic computer icon. Keys that could
// leave the folder ("/" in them, a leading ".") never become a path.
class DeviceImageTransformer : public HXValueTransformer
{
public:
    // The custom icons folder is asked for only when needed; by default the shared
    // reference-data controller's "Custom_Icons" folder.
    using FolderProvider = std::function<QString()>;
    explicit DeviceImageTransformer(FolderProvider customIconsFolder = {});

    QIcon image(const QVariant &key) const;
    static QIcon genericImage();

    QMetaType transformedValueType() const override { return QMetaType::fromType<QIcon>(); }
    QVariant transformedValue(const QVariant &value) const override;

private:
    FolderProvider m_customIconsFolder;
};

// nil (or anything but a text) -> "Send via public IP or domain"; a text t -> "Send via t".
class HXEmptyIPOrDomainStringToDescriptionValueTransformer : public HXValueTransformer
{
public:
    static QString description(const QVariant &value);

    QMetaType transformedValueType() const override { return QMetaType::fromType<QString>(); }
    QVariant transformedValue(const QVariant &value) const override { return description(value); }
};

// A number -> "Yes" / "No"; nil or a non-number -> nil.
class HXBoolToStringValueTransformer : public HXValueTransformer
{
public:
    static QString text(const QVariant &value); // null text for nil

    QMetaType transformedValueType() const override { return QMetaType::fromType<QString>(); }
    QVariant transformedValue(const QVariant &value) const override;
};

// false for every input.
class HXIsNotMultiple : public HXValueTransformer
{
public:
    QMetaType transformedValueType() const override { return QMetaType::fromType<bool>(); }
    QVariant transformedValue(const QVariant &) const override { return false; }
};

// Milliseconds -> "13 ms", rounded up so a reply never shows as 0 ms; 0 or less -> "n/a";
// nil or a non-number -> nil.
class HXHostResponseTimeTransformer : public HXValueTransformer
{
public:
    static QString text(const QVariant &milliseconds); // null text for nil

    QMetaType transformedValueType() const override { return QMetaType::fromType<QString>(); }
    QVariant transformedValue(const QVariant &value) const override;
};

// A ScanType value -> true for Custom, else false; any other input (a plain number
// included) -> nil.
class HXScanCustomTypeToBoolTransformer : public HXValueTransformer
{
public:
    QMetaType transformedValueType() const override { return QMetaType::fromType<bool>(); }
    QVariant transformedValue(const QVariant &value) const override;
};

// Whether a variant is a number (NSNumber: integers, floating point and Booleans).
bool hxIsNumber(const QVariant &value);
