#pragma once

#include "ui/tools/HXWhoisToolController.h"

struct HXWhoisToolControllerTestAccess
{
    // Points the whois client at a script; an empty program restores the system client.
    static void setWhoisProgram(const QString &program, const QStringList &leadingArguments = {})
    {
        using P = HXWhoisToolController::WhoisProgram;
        HXWhoisToolController::s_whoisProgram = program.isEmpty() ? P() : P { program, leadingArguments };
    }
};
