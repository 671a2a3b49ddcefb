/*
 * Looks up each numbered value of an entity once, and lends a shared empty value when it is
 * missing, so text and code readers inherit that behaviour.
 */
#include "EntityValues.h"

#include "EntityLabels.h"

const QVariant &entityValue(const pim::Entity &e, int n)
{
    // Static, so the returned reference stays valid after the call; a local would dangle.
    static const QVariant none;
    const auto it = e.values.constFind(pim::valueKey(n));
    return it == e.values.constEnd() ? none : it.value();
}

QString entityText(const pim::Entity &e, int n)
{
    return pim::valueText(entityValue(e, n));
}

int entityCode(const pim::Entity &e, int n)
{
    return entityValue(e, n).toInt();
}
