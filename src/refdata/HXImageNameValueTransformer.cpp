#include "refdata/HXImageNameValueTransformer.h"

#include <QString>

QVariant HXImageNameValueTransformer::transformedValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    return QString(value.toString()).remove(QStringLiteral("MC"));
}
