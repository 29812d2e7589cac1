#pragma once

#include "refdata/HXExternalDataResourceController.h"

struct HXExternalDataResourceControllerTestAccess
{
    // Entries of the "Images" resource in file order, as decoded: an empty list (and the
    // log line "ERROR: #28UEF %@") when they cannot be decoded. Read anew on every call; the
    // image catalogue keeps what it builds from them.
    static QList<HostImage> hostImageCatalogueEntries(const HXExternalDataResourceController *c)
    {
        return c->decodedHostImageEntries().value_or(QList<HostImage>());
    }
    // Other folders; before the system list is first read.
    static void setSystemIconDirectories(
        HXExternalDataResourceController *c, const QString &system, const QString &mobile)
    {
        c->m_systemIconsDirectory = system;
        c->m_mobileDeviceIconsDirectory = mobile;
    }
    // Every image in one list: black and white, extra, system, custom.
    static HXHostImageList allHostImages(HXExternalDataResourceController *c)
    {
        HXHostImageList all;
        for (const std::optional<HXHostImageList> &group : { c->blackAndWhiteHostImagesArray(),
                 c->extraHostImagesArray(), c->systemHostImagesArray(), c->customHostImagesArray() }) {
            if (group)
                all << *group;
        }
        return all;
    }
    // The vendor of a MAC address in any of those notations, or an empty text.
    static QString vendorForMAC(const HXExternalDataResourceController *c, QStringView mac)
    {
        if (!c->m_MACVendorDictionary)
            return {};
        const QString oui = HXExternalDataResourceController::ouiForMAC(mac);
        return oui.isEmpty() ? QString() : c->m_MACVendorDictionary->value(oui);
    }
    // The information of a model identifier (after mapping an internal name), or none.
    static std::optional<HXExternalDataResourceController::ModelIDInfo> modelIDInfoForModelID(
        HXExternalDataResourceController *c, const QString &modelID)
    {
        const std::optional<HXExternalDataResourceController::ModelIDInfoDictionary> &table
            = c->modelIDURLsDictionary();
        if (!table)
            return std::nullopt;
        const auto it = table->constFind(c->modelIDForInternalName(modelID));
        if (it == table->cend())
            return std::nullopt;
        return *it;
    }
    // Replaces the loaded table.
    static void setModelIDURLsDictionary(HXExternalDataResourceController *c,
        std::optional<HXExternalDataResourceController::ModelIDInfoDictionary> table)
    {
        c->m_modelIDURLsDictionary = std::move(table);
    }
};
