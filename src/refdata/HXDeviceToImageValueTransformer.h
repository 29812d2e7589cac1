#pragma once

#include <QIcon>
#include <QVariant>

class HXExternalDataResourceController;

// Turns an image key (the text a host stores in imageName) into its image, looking in this
// order at: the application's image of that name, "<key>.svg" in the system and then the
// mobile-device icon folder, "<key>.tiff" in the custom icons folder; else the generic
// computer of the system folder, with a warning. A key that is not a safe file name
// (isSafeHostImageKey) is looked up among the application's images only. One-way.
class HXDeviceToImageValueTransformer
{
public:
    // Over the folders of `controller` (the shared reference controller when none).
    explicit HXDeviceToImageValueTransformer(HXExternalDataResourceController *controller = nullptr);

    QIcon transformedValue(const QVariant &value) const;

private:
    HXExternalDataResourceController *m_controller;
};
