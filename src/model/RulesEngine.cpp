#include "RulesEngine.h"

namespace {
RulesEngine *&installedEngine()
{
    static RulesEngine *engine = nullptr;
    return engine;
}
} // namespace

RulesEngine::~RulesEngine()
{
    if (installedEngine() == this)
        installedEngine() = nullptr;
}

RulesEngine *RulesEngine::shared()
{
    if (RulesEngine *engine = installedEngine())
        return engine;
    static RulesEngine base;
    return &base;
}

void RulesEngine::install(RulesEngine *engine) { installedEngine() = engine; }

void RulesEngine::checkRulesForEventTrigger(int, Device *, double) { }

QString RulesEngine::imageNameForDevice(const Device *) const { return QString(); }
