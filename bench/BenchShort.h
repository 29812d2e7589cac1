#pragma once

#include <QtGlobal>

// The short form of a benchmark (HALVEXO_BENCH_SHORT=1, as its ctest entry runs it): small sizes
// and few rounds, so that a benchmark that no longer ends, or ends with a failure, shows in a
// test run. Its figures are not meant to be read.
inline bool benchShort()
{
    return qEnvironmentVariableIntValue("HALVEXO_BENCH_SHORT") == 1;
}

inline int benchSize(int full, int shortForm)
{
    return benchShort() ? shortForm : full;
}
