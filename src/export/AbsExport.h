#pragma once

#include "Contact.h"

#include <QByteArray>
#include <QList>

// A file exporter: the export thread writes header(all contacts), then record(c) for each
// contact, then footer(), appending each result to the file; an empty result writes nothing.
// An operation may throw std::exception with a UTF-8 what() for the user.
class AbsExport
{
public:
    virtual ~AbsExport() = default;
    virtual QByteArray header(const QList<pim::Contact> &contacts) = 0;
    virtual QByteArray record(const pim::Contact &contact) = 0;
    virtual QByteArray footer() = 0;
};
