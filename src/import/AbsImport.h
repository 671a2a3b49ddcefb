#pragma once

#include "Contact.h"

#include <QString>

// A file importer: open reads the whole file, then next gives one contact per record while
// hasNext is true. open throws std::runtime_error (UTF-8 what()) when the file cannot be read.
class AbsImport
{
public:
    virtual ~AbsImport() = default;
    virtual void open(const QString &path) = 0;
    virtual int count() = 0;
    virtual bool hasNext() = 0;
    virtual pim::Contact next() = 0;
    virtual void close() = 0;
};
