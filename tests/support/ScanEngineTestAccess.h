#pragma once

#include "model/ScanEngine.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"

struct ScanEngineTestAccess
{
    // The scan of the identifier in the main context, when the context has it and it is not
    // deleted; otherwise none. Nothing is fetched.
    static Scan *registeredScan(const ScanEngine *c, const ObjectID &scanObjectId)
    {
        if (!c->m_context)
            return nullptr;
        ManagedObject *object = c->m_context->registeredObject(scanObjectId);
        return object && !object->isDeleted() ? qobject_cast<Scan *>(object) : nullptr;
    }
};
