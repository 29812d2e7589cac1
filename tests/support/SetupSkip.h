#pragma once

#include <QByteArray>
#include <QTest>

namespace hxtest {

// True where the test set-up must be complete (HALVEXO_REQUIRE_LAB=1, as CI sets when it runs
// as root with every package installed).
bool setupRequired();
// Appends "program::function(tag): reason" to the file named by HALVEXO_SKIP_LOG (./test sets
// it), so that the run's summary names skipped functions beside skipped programs.
void noteSetupSkip(const char *reason);

} // namespace hxtest

// Leaves the current test function when a part of its set-up is missing here: a tool, a
// D-Bus session, root, a namespace. It is skipped, or fails where the set-up is required, as
// a whole program that exits 77 does.
#define HX_SKIP_WITHOUT_SETUP(reason)                                                                                  \
    do {                                                                                                               \
        const QByteArray hxSetupReason_(reason);                                                                       \
        if (::hxtest::setupRequired())                                                                                 \
            QFAIL(("missing set-up with HALVEXO_REQUIRE_LAB=1: " + hxSetupReason_).constData());                       \
        ::hxtest::noteSetupSkip(hxSetupReason_.constData());                                                           \
        QSKIP(hxSetupReason_.constData());                                                                             \
    } while (false)
