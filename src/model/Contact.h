#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

// The contact records that every part of the program exchanges. Plain values: copying is cheap
// because the Qt containers inside are implicitly shared.
namespace pim {

enum EntityType {
    ENTITY_NAME = 1,
    ENTITY_PHOTO = 2,
    ENTITY_PHONE = 3,
    ENTITY_EMAIL = 4,
    ENTITY_NICKNAME = 5,
    ENTITY_EVENT = 6,
    ENTITY_GROUP = 7,
    ENTITY_IM = 8,
    ENTITY_NOTE = 9,
    ENTITY_ORGANIZATION = 10,
    ENTITY_RELATION = 11,
    ENTITY_POSTAL = 12,
    ENTITY_WEBSITE = 13,
};

enum ChangeAction {
    ACTION_ADDED = 1,
    ACTION_UPDATED = 2,
    ACTION_DELETED = 3,
};

// One data row of a contact; its type is the key under which the contact files it.
struct Entity
{
    Entity() = default;
    Entity(qint64 id, const QString &srcId) : _id(id), srcId(srcId) {}

    QMap<QString, QVariant> values; // "data1" .. "data15"; data15 holds bytes
    qint64 _id = 0;                 // row id in table data, 0 while not stored
    QString srcId;                  // identifier on the phone, empty for local-only data
};

struct Contact
{
    Contact() = default;
    Contact(qint64 id, const QString &srcId, const QString &fullName)
        : _id(id), srcId(srcId), fullName(fullName) {}

    qint64 _id = 0;
    QString srcId;
    QString fullName;
    QMap<int, QList<Entity>> entities; // keyed by EntityType
};

struct Group
{
    Group() = default;
    Group(qint64 id, const QString &name) : _id(id), name(name) {}

    qint64 _id = 0;
    QString name;
};

struct EntityChange
{
    EntityChange() = default;
    EntityChange(int type, int action, const Entity &entity)
        : type(type), action(action), entity(entity) {}

    int type = 0;
    int action = 0;
    Entity entity;
};

} // namespace pim

Q_DECLARE_TYPEINFO(pim::Entity, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pim::Contact, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pim::Group, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pim::EntityChange, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(pim::Contact)
Q_DECLARE_METATYPE(pim::Group)
