#include "ApplicationServices.h"

namespace {
ApplicationServices *g_services = nullptr;
} // namespace

ApplicationServices *ApplicationServices::shared()
{
    return g_services;
}

void ApplicationServices::install(ApplicationServices *services)
{
    g_services = services;
}
