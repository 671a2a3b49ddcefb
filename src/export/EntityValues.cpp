#include "EntityValues.h"

#include "EntityLabels.h"

namespace {

const QString &key(int n)
{
    static const QString keys[] = {
        QString(),           QStringLiteral("data1"), QStringLiteral("data2"),  QStringLiteral("data3"),
        QStringLiteral("data4"), QStringLiteral("data5"), QStringLiteral("data6"),  QStringLiteral("data7"),
        QStringLiteral("data8"), QStringLiteral("data9"), QStringLiteral("data10"), QStringLiteral("data11"),
        QStringLiteral("data12"), QStringLiteral("data13"), QStringLiteral("data14"), QStringLiteral("data15"),
    };
    return keys[n];
}

} // namespace

const QVariant &entityValue(const pim::Entity &e, int n)
{
    static const QVariant none;
    const auto it = e.values.constFind(key(n));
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
