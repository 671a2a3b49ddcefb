/*
 * Each test gets a LocalDb on a new contacts.db in its own temporary folder, created before the
 * test body runs, and helpers build entities and contacts that hold only a name.
 */
#pragma once

#include "LocalDb.h"

#include <QTemporaryDir>

// A fresh database file from the template in a temporary folder.
struct LocalDbFixture
{
    explicit LocalDbFixture(AbsContactCombineRule *rule = new LocalDbCombineRule)
        : db(dir.filePath("contacts.db"), QSharedPointer<AbsContactCombineRule>(rule))
    {
        db.create();
    }

    static pim::Entity entity(const QVariantMap &values, qint64 id = 0, const QString &srcId = {})
    {
        pim::Entity e(id, srcId);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            e.values.insert(it.key(), it.value());
        return e;
    }

    static pim::Contact named(const QString &fullName)
    {
        pim::Contact c(0, QString(), fullName);
        pim::Entity name;
        name.values.insert("data1", fullName);
        name.values.insert("data2", fullName);
        c.entities[pim::ENTITY_NAME].append(name);
        return c;
    }

    // Declared before db, so it exists when db's initializer takes its path, and it is destroyed
    // only after db.
    QTemporaryDir dir;
    LocalDb db;
};
