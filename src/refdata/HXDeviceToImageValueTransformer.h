#pragma once

#include <QIcon>
#include <QString>
#include <QVariant>
#include <functional>

class HXExternalDataResourceController;

// Turns an image key (the text a host stores in imageName) into its image, looking in this
// order at: the application's image of that name, "<key>.svg" in the system and then the
// mobile-device icon folder, "<key>.tiff" in the custom icons folder; else the generic
// computer of the system folder, with a warning. A key that is not a safe file name
// (isSafeHostImageKey) is looked up among the application's images only. One-way.
class HXDeviceToImageValueTransformer
{
public:
    // The custom icons folder, asked for only when a key gets that far.
    using FolderProvider = std::function<QString()>;

    // Over the folders of `controller` (the shared reference controller when none); the
    // custom icons folder from `customIconsFolder` when given.
    explicit HXDeviceToImageValueTransformer(
        HXExternalDataResourceController *controller = nullptr, FolderProvider customIconsFolder = {});

    QIcon transformedValue(const QVariant &value) const;
    // The generic computer of the system icons folder; null when it is missing.
    QIcon genericImage() const;

private:
    HXExternalDataResourceController *m_controller;
    FolderProvider m_customIconsFolder;
};
