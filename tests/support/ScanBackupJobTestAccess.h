#pragma once

#include "ui/exchange/ScanBackupJob.h"

struct ScanBackupJobTestAccess
{
    // Called on the writing thread after each step written, before the writer goes on.
    static void setStepHook(ScanBackupJob::StepHook hook) { ScanBackupJob::s_stepHook = std::move(hook); }
};
