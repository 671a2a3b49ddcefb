/*
 * Wraps LocalDb with a LocalDbCombineRule and keeps a shared phone connector, which connector()
 * hands out and the destructor releases first.
 */
#include "AndroidContactsDb.h"

AndroidContactsDb::AndroidContactsDb(const QString &path, PAndroidConnector connector)
    : LocalDb(path, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule)),
      phoneConnector(std::move(connector))
{
}

AndroidContactsDb::~AndroidContactsDb()
{
    phoneConnector.reset();
}

PAndroidConnector AndroidContactsDb::connector() const
{
    return phoneConnector;
}
