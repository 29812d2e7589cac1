#include "HalvexoModel.h"

#include "Action.h"
#include "CustomVendor.h"
#include "DNS.h"
#include "Device.h"
#include "Header.h"
#include "Hop.h"
#include "IPv6.h"
#include "Log.h"
#include "Network.h"
#include "Ping.h"
#include "Port.h"
#include "PortResponse.h"
#include "Rule.h"
#include "Scan.h"

const ManagedObjectModel &halvexoManagedObjectModel()
{
    static const ManagedObjectModel model = [] {
        ManagedObjectModel m(1);
        m.addEntity(Scan::entityDescription());
        m.addEntity(Header::entityDescription());
        m.addEntity(Network::entityDescription());
        m.addEntity(Device::entityDescription());
        m.addEntity(Port::entityDescription());
        m.addEntity(PortResponse::entityDescription());
        m.addEntity(Ping::entityDescription());
        m.addEntity(Hop::entityDescription());
        m.addEntity(DNS::entityDescription());
        m.addEntity(IPv6::entityDescription());
        m.addEntity(Log::entityDescription());
        m.addEntity(CustomVendor::entityDescription());
        m.addEntity(Rule::entityDescription());
        m.addEntity(Action::entityDescription());
        return m;
    }();
    return model;
}
