#include "HalvexoModel.h"

#include "Header.h"
#include "Network.h"
#include "Scan.h"

const ManagedObjectModel &halvexoManagedObjectModel()
{
    static const ManagedObjectModel model = [] {
        ManagedObjectModel m(1);
        m.addEntity(Scan::entityDescription());
        m.addEntity(Header::entityDescription());
        m.addEntity(Network::entityDescription());
        return m;
    }();
    return model;
}
