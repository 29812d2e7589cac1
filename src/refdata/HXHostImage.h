#pragma once

#include "refdata/HXHostImageType.h"
#include "refdata/HostImage.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class HXExternalDataResourceController;

// One image of the host image catalogue: a black-and-white catalogue entry, or a file of
// the system, extra or custom group, named by its file name without extension. The image
// key a host stores is the entry's name or the file name.
//
// Records are made by the catalogue (all fields at their creation values, then either the
// entry or the file name, then the group) and shared by every reader; the chooser keeps its
// selection mark in them. Main thread only.
class HXHostImage
{
public:
    // A record of a catalogue entry.
    static std::shared_ptr<HXHostImage> withEntry(const HostImage &entry);
    // A record of a file, named through the file-name setter.
    static std::shared_ptr<HXHostImage> withFileName(
        const QString &fileName, HXHostImageType type, HXExternalDataResourceController *controller = nullptr);

    const std::optional<HostImage> &hostImage() const { return m_hostImage; }

    // The display name: the entry's name, or the file name cleaned up (and, for the system
    // group, spaced and spelled as the products are). Derived once and then kept.
    std::optional<QString> name() const;
    // Gives the record a display name of its own (the name its list gives it).
    void setName(const QString &name) { _name = name; }
    // The entry's name, or the file name without its extension.
    std::optional<QString> fileName() const;
    // Stores `fileName` without its last extension ("photo.tiff.tiff" -> "photo.tiff").
    void setFileName(const QString &fileName);
    // The key a host stores to show this image (the same as fileName()).
    QString key() const { return fileName().value_or(QString()); }

    // The image: the named artwork of an entry, else the device-to-image transformer's image
    // of the file name. Kept once found; a failed load is tried again on the next read.
    QIcon image() const;

    HXHostImageType type() const { return m_type; }
    void setType(HXHostImageType type) { m_type = type; }

    bool isSelected() const { return _selected; }
    void setSelected(bool selected) { _selected = selected; }

    // "name: Optional(\"…\"); fileName: Optional(\"…\"); hasImage: true" (nil for absent texts).
    QString description() const;

    // The display-name rules applied to a cleaned-up file name of the given group.
    static std::optional<QString> displayNameForFileName(const QString &fileName, HXHostImageType type);

private:
    explicit HXHostImage(HXExternalDataResourceController *controller);

    HXExternalDataResourceController *m_controller = nullptr;
    std::optional<HostImage> m_hostImage;
    mutable std::optional<QString> _name;
    std::optional<QString> _fileName;
    mutable std::optional<QIcon> _image;
    HXHostImageType m_type = HXHostImageType::Custom;
    bool _selected = false;
};

using HXHostImageList = QList<std::shared_ptr<HXHostImage>>;

// Whether an image key may name a file: not empty, no "/", not starting with ".".
bool isSafeHostImageKey(const QString &key);
