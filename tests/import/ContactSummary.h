#pragma once

#include "Contact.h"

#include <QDateTime>
#include <QStringList>

// "fullName|type:key=value,key=value;..." with the values of every entity in order; integers are
// marked with '#', dates in ISO form, line breaks as the two characters \n. One line that a test row can hold.
inline QString summary(const pim::Contact &c)
{
    QStringList entities;
    for (auto it = c.entities.cbegin(); it != c.entities.cend(); ++it) {
        for (const pim::Entity &e : it.value()) {
            QStringList values;
            for (auto v = e.values.cbegin(); v != e.values.cend(); ++v) {
                QString text = v.value().typeId() == QMetaType::QDateTime
                    ? v.value().toDateTime().toString(Qt::ISODate)
                    : v.value().toString();
                if (v.value().typeId() == QMetaType::Int)
                    text = QLatin1Char('#') + text;
                values << v.key() + QLatin1Char('=') + text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            }
            entities << QString::number(it.key()) + QLatin1Char(':') + values.join(QLatin1Char(','));
        }
    }
    return c.fullName + QLatin1Char('|') + entities.join(QLatin1Char(';'));
}
