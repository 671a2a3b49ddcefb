#pragma once

#include "Contact.h"
#include "EntityLabels.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QVariant>

Q_DECLARE_METATYPE(pim::Entity)

// Small builders for the contacts the export tests write.
using Values = QList<QPair<QString, QVariant>>;

inline pim::Entity entity(const Values &values)
{
    pim::Entity e;
    for (const auto &v : values)
        e.values.insert(v.first, v.second);
    return e;
}

// A name entity as the importers store it: the parts and the full name built from them.
inline pim::Entity nameEntity(const QString &first, const QString &last, const QString &middle = QString(),
                              const QString &prefix = QString(), const QString &suffix = QString())
{
    pim::Entity e = entity({{"data2", first}, {"data3", last}, {"data4", middle}, {"data5", prefix}, {"data6", suffix}});
    e.values.insert(QStringLiteral("data1"), pim::formatFullName(e));
    return e;
}

inline pim::Contact namedContact(qint64 id, const QString &first, const QString &last)
{
    const pim::Entity name = nameEntity(first, last);
    pim::Contact c(id, QString(), name.values.value(QStringLiteral("data1")).toString());
    c.entities[pim::ENTITY_NAME] << name;
    return c;
}

inline QByteArray imageBytes(const char *format, const QColor &colour, int w = 40, int h = 30)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The contact without its empty values: an absent value and an empty text read alike, and the
// importers keep one or the other depending on the format.
inline pim::Contact withoutEmptyValues(pim::Contact c)
{
    for (auto &list : c.entities) {
        for (pim::Entity &e : list) {
            for (auto it = e.values.begin(); it != e.values.end();) {
                if (pim::valueText(it.value()).isEmpty())
                    it = e.values.erase(it);
                else
                    ++it;
            }
        }
    }
    return c;
}
