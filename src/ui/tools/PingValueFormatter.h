#pragma once

#include <QString>

// Labels of the ping chart's value axis: the value rounded to a whole number (halves away
// from zero), with one decimal place and " ms" ("12.0 ms").
class PingValueFormatter
{
public:
    static QString stringForValue(double value);
};
