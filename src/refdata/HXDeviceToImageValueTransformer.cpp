#include "refdata/HXDeviceToImageValueTransformer.h"

#include "model/ImageResources.h"
#include "platform/HXLog.h"
#include "refdata/HXCustomIconFile.h"
#include "refdata/HXExternalDataResourceController.h"
#include "refdata/HXHostImage.h"

#include <QFileInfo>

namespace {

QIcon fileIcon(const QString &path)
{
    return QFileInfo(path).isFile() ? QIcon(path) : QIcon();
}

} // namespace

HXDeviceToImageValueTransformer::HXDeviceToImageValueTransformer(
    HXExternalDataResourceController *controller, FolderProvider customIconsFolder)
    : m_controller(controller ? controller : HXExternalDataResourceController::sharedInstance())
    , m_customIconsFolder(std::move(customIconsFolder))
{
}

QIcon HXDeviceToImageValueTransformer::genericImage() const
{
    return fileIcon(m_controller->systemIconsDirectory() + QStringLiteral("/public.generic-pc.svg"));
}

QIcon HXDeviceToImageValueTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() == QMetaType::QString) {
        const QString key = value.toString();
        if (QIcon icon = hxImageNamed(key); !icon.isNull())
            return icon;
        if (isSafeHostImageKey(key)) {
            const QString svg = key + QStringLiteral(".svg");
            if (QIcon icon = fileIcon(m_controller->systemIconsDirectory() + QLatin1Char('/') + svg); !icon.isNull())
                return icon;
            if (QIcon icon = fileIcon(m_controller->mobileDeviceIconsDirectory() + QLatin1Char('/') + svg);
                !icon.isNull())
                return icon;
            const QString folder = m_customIconsFolder ? m_customIconsFolder()
                                                       : m_controller->applicationCustomIconsDirectory().toLocalFile();
            const QString custom = folder + QLatin1Char('/') + key + QStringLiteral(".tiff");
            if (!folder.isEmpty() && QFileInfo(custom).isFile()) {
                if (QIcon icon = HXCustomIconFile::icon(custom); !icon.isNull())
                    return icon;
            }
        }
        hxLog(QStringLiteral("WARNING: äd4uJNE§n - ") + key);
    } else {
        hxLog(QStringLiteral("WARNING: ädrgggE§n"));
    }
    const QIcon generic = genericImage();
    if (generic.isNull())
        hxLog(QStringLiteral("ERROR: ffffeTZU2§n"));
    return generic;
}
