#include "ContactCombineRule.h"
#include "EntityLabels.h"

#include <QHash>

using namespace pim;

namespace {

// Key lists are written as their numbers: {1, 5} is "data1", "data5". The merge asks for them
// for every incoming entity, so each distinct list is built once and then shared.
QStringList keys(std::initializer_list<int> numbers)
{
    static thread_local QHash<QByteArray, QStringList> built;
    const QByteArray id(reinterpret_cast<const char *>(numbers.begin()), int(numbers.size() * sizeof(int)));
    auto it = built.constFind(id);
    if (it != built.constEnd())
        return *it;
    QStringList result;
    result.reserve(int(numbers.size()));
    for (int n : numbers)
        result << QStringLiteral("data%1").arg(n);
    built.insert(id, result);
    return result;
}

QStringList postalCompareKeys()
{
    return keys({10, 11, 8, 7, 4, 9, 2, 3});
}

QStringList postalMergeKeys()
{
    return keys({1, 10, 11, 8, 7, 4, 9, 2, 3});
}

// The lists both rules share; the rules below override where they differ.
QStringList commonRequired(int type)
{
    switch (type) {
    case ENTITY_PHOTO: return keys({4});
    case ENTITY_ORGANIZATION: return keys({1, 5, 4});
    case ENTITY_PHONE: case ENTITY_EMAIL: case ENTITY_NICKNAME: case ENTITY_EVENT:
    case ENTITY_IM: case ENTITY_NOTE: case ENTITY_RELATION: case ENTITY_POSTAL:
    case ENTITY_WEBSITE:
        return keys({1});
    default: return {};
    }
}

QStringList commonCompare(int type)
{
    switch (type) {
    case ENTITY_PHOTO: return keys({4});
    case ENTITY_PHONE: case ENTITY_EMAIL: case ENTITY_EVENT: case ENTITY_RELATION:
    case ENTITY_WEBSITE:
        return keys({1, 2, 3});
    case ENTITY_NICKNAME: case ENTITY_NOTE: return keys({1});
    case ENTITY_IM: return keys({1, 5, 2, 3});
    case ENTITY_ORGANIZATION: return keys({1, 5, 4});
    case ENTITY_POSTAL: return postalCompareKeys();
    default: return {};
    }
}

} // namespace

AbsContactCombineRule::~AbsContactCombineRule() = default;

// ---- iPhone rule ----

IOSContactCombineRule::~IOSContactCombineRule() = default;

QStringList IOSContactCombineRule::requiredKeys(int type) const
{
    return commonRequired(type);
}

QStringList IOSContactCombineRule::matchKeys(int type) const
{
    switch (type) {
    case ENTITY_PHOTO: return keys({4});
    case ENTITY_PHONE: case ENTITY_EMAIL: case ENTITY_NICKNAME: case ENTITY_NOTE:
    case ENTITY_POSTAL: case ENTITY_WEBSITE:
        return keys({1});
    case ENTITY_EVENT: case ENTITY_RELATION: return keys({1, 2});
    case ENTITY_IM: return keys({1, 5});
    case ENTITY_ORGANIZATION: return keys({1, 5, 4});
    default: return {};
    }
}

QStringList IOSContactCombineRule::compareKeys(int type) const
{
    return commonCompare(type);
}

QStringList IOSContactCombineRule::mergeKeys(int type, bool *single) const
{
    *single = false;
    switch (type) {
    case ENTITY_PHOTO: *single = true; return keys({4, 15});
    case ENTITY_PHONE: case ENTITY_EMAIL: case ENTITY_EVENT: case ENTITY_RELATION:
    case ENTITY_WEBSITE:
        return keys({1, 2, 3});
    case ENTITY_NICKNAME: *single = true; return keys({1, 2, 3});
    case ENTITY_IM: return keys({1, 5, 2, 3});
    case ENTITY_NOTE: *single = true; return keys({1});
    case ENTITY_ORGANIZATION: *single = true; return keys({1, 5, 4});
    case ENTITY_POSTAL: return postalMergeKeys();
    default: return {};
    }
}

// ---- local and Android rule ----

LocalDbCombineRule::~LocalDbCombineRule() = default;

QStringList LocalDbCombineRule::requiredKeys(int type) const
{
    if (type == ENTITY_GROUP)
        return keys({1});
    return commonRequired(type);
}

QStringList LocalDbCombineRule::matchKeys(int type) const
{
    switch (type) {
    case ENTITY_PHOTO: return keys({4});
    case ENTITY_PHONE: case ENTITY_EMAIL: case ENTITY_NICKNAME: case ENTITY_EVENT:
    case ENTITY_GROUP: case ENTITY_NOTE: case ENTITY_RELATION: case ENTITY_POSTAL:
    case ENTITY_WEBSITE:
        return keys({1});
    case ENTITY_IM: return keys({1, 5, 6});
    case ENTITY_ORGANIZATION: return keys({1, 5, 4});
    default: return {};
    }
}

QStringList LocalDbCombineRule::compareKeys(int type) const
{
    switch (type) {
    case ENTITY_GROUP: return keys({1});
    case ENTITY_IM: return keys({1, 5, 6, 2, 3});
    default: return commonCompare(type);
    }
}

QStringList LocalDbCombineRule::mergeKeys(int type, bool *single) const
{
    *single = false;
    switch (type) {
    case ENTITY_PHOTO: *single = true; return keys({4, 15});
    case ENTITY_PHONE: case ENTITY_EMAIL: case ENTITY_EVENT: case ENTITY_RELATION:
    case ENTITY_WEBSITE:
        return keys({1, 2, 3});
    case ENTITY_NICKNAME: *single = true; return keys({1});
    case ENTITY_GROUP: *single = true; return keys({1, 2});
    case ENTITY_IM: return keys({1, 5, 6, 2, 3});
    case ENTITY_NOTE: return keys({1});
    case ENTITY_ORGANIZATION: *single = true; return keys({1, 5, 4});
    case ENTITY_POSTAL: return postalMergeKeys();
    default: return {};
    }
}

// ---- comparisons ----

namespace pim {

bool isEntityEmpty(const Entity &e, const QStringList &keyList)
{
    for (const QString &key : keyList) {
        if (!e.values.value(key).toString().isEmpty())
            return false;
    }
    return true;
}

namespace {
// Qt 6 no longer converts between strings and numbers in QVariant::operator==, but the merge
// relies on a group id held as a number equalling the same id read back as text. Values of one
// type compare as Qt does; an absent value is stored as empty text, so it equals an empty value;
// a string against a number or a date compares their stored text forms.
bool valuesEqual(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return valueText(a.isValid() ? a : b).isEmpty();
    if (a.metaType() == b.metaType())
        return a == b;
    if (a.metaType().id() == QMetaType::QByteArray || b.metaType().id() == QMetaType::QByteArray)
        return a == b;
    if (a.canConvert<QString>() && b.canConvert<QString>())
        return valueText(a) == valueText(b);
    return a == b;
}
} // namespace

bool entitiesEqual(const Entity &a, const Entity &b, const QStringList &keyList)
{
    for (const QString &key : keyList) {
        if (!valuesEqual(a.values.value(key), b.values.value(key)))
            return false;
    }
    return true;
}

} // namespace pim
