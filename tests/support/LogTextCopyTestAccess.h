#pragma once

#include "ui/inspector/LogTextCopy.h"

// What tests read of LogTextCopy that the application does not: what its text's thread shares
// with it (the lines taken, how many of them are made into text, whether it is cancelled).
struct LogTextCopyTestAccess
{
    using Job = std::shared_ptr<const LogTextCopy::Job>;
    static Job job(const LogTextCopy *c) { return c->m_job; }
    static bool makesText(const LogTextCopy *c) { return c->m_thread; }
};
