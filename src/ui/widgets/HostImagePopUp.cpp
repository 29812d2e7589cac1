#include "HostImagePopUp.h"

#include "refdata/HXExternalDataResourceController.h"
#include "refdata/HXHostImageType.h"

#include <QComboBox>
#include <QStandardItemModel>
#include <optional>

HXHostImageList HostImagePopUp::catalogueImages()
{
    HXExternalDataResourceController *catalogue = HXExternalDataResourceController::sharedInstance();
    HXHostImageList all;
    if (const auto &list = catalogue->blackAndWhiteHostImagesArray())
        all += *list;
    if (const auto &list = catalogue->extraHostImagesArray())
        all += *list;
    if (const auto &list = catalogue->systemHostImagesArray())
        all += *list;
    if (const auto list = catalogue->customHostImagesArray())
        all += *list;
    return all;
}

void HostImagePopUp::fill(QComboBox *popUp, const HXHostImageList &images)
{
    popUp->clear();
    auto *model = qobject_cast<QStandardItemModel *>(popUp->model());
    std::optional<HXHostImageType> group;
    for (const std::shared_ptr<HXHostImage> &image : images) {
        const QIcon icon = image->image();
        if (icon.isNull())
            continue;
        if (!group || *group != image->type()) {
            group = image->type();
            if (popUp->count() > 0)
                popUp->insertSeparator(popUp->count());
            popUp->addItem(hostImageTypeTitle(image->type()));
            if (model) {
                QStandardItem *title = model->item(popUp->count() - 1);
                title->setFlags(Qt::NoItemFlags);
                QFont font = title->font();
                font.setBold(true);
                title->setFont(font);
            }
        }
        popUp->addItem(icon, image->name().value_or(image->key()), image->key());
    }
    popUp->setCurrentIndex(-1);
}
