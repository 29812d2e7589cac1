#pragma once

#include <QMetaType>

// Classification of QVariant type ids shared by settings and key-value coding.
namespace metatypes {

inline bool isInteger(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

inline bool isReal(int id) { return id == QMetaType::Double || id == QMetaType::Float; }

// Booleans count as numbers (1/0), as in predicates and sorting.
inline bool isNumber(int id) { return id == QMetaType::Bool || isInteger(id) || isReal(id); }

} // namespace metatypes
