#pragma once

#include "Contact.h"

// An entity's value read as text or as a code; a missing value reads as empty text or 0.
inline QString entityText(const pim::Entity &e, const char *key)
{
    return e.values.value(QLatin1String(key)).toString();
}

inline int entityCode(const pim::Entity &e, const char *key)
{
    return e.values.value(QLatin1String(key)).toInt();
}
