#pragma once

#include <QVariant>

// A display transformer for image names: removes every "MC" from a text (case-sensitive);
// any other value passes unchanged. One-way.
class HXImageNameValueTransformer
{
public:
    static QVariant transformedValue(const QVariant &value);
};
