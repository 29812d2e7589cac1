#include "HXImportController.h"

HXImportController *HXImportController::sharedInstance()
{
    static HXImportController controller;
    return &controller;
}
