#pragma once

#include "Contact.h"

#include <QStringList>

// A combine rule tells, per entity type, which value keys make two entities the same one, which
// make an entity worth keeping, which count when an edit is compared with its stored form, and
// which a merge takes over from an incoming entity.
class AbsContactCombineRule
{
public:
    virtual ~AbsContactCombineRule();
    virtual QStringList requiredKeys(int type) const = 0;
    virtual QStringList matchKeys(int type) const = 0;
    virtual QStringList compareKeys(int type) const = 0;
    // Sets *single to true for types of which a contact keeps at most one entity.
    virtual QStringList mergeKeys(int type, bool *single) const = 0;
};

// For databases that mirror an iPhone.
class IOSContactCombineRule : public AbsContactCombineRule
{
public:
    ~IOSContactCombineRule() override;
    QStringList requiredKeys(int type) const override;
    QStringList matchKeys(int type) const override;
    QStringList compareKeys(int type) const override;
    QStringList mergeKeys(int type, bool *single) const override;
};

// For local databases and Android phones.
class LocalDbCombineRule : public AbsContactCombineRule
{
public:
    ~LocalDbCombineRule() override;
    QStringList requiredKeys(int type) const override;
    QStringList matchKeys(int type) const override;
    QStringList compareKeys(int type) const override;
    QStringList mergeKeys(int type, bool *single) const override;
};

namespace pim {
// True when the text of every listed value is empty (also for an empty list).
bool isEntityEmpty(const Entity &e, const QStringList &keys);
// QVariant equality key by key: 5 equals "5", an absent value equals "" (what it is stored as).
bool entitiesEqual(const Entity &a, const Entity &b, const QStringList &keys);
} // namespace pim
