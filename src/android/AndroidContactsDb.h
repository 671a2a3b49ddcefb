#pragma once

#include "IAndroidConnector.h"
#include "LocalDb.h"

// The cache database of one Android phone; holds the phone's connector so that whoever holds
// the database can reach the phone. Neither opens nor creates the file.
class AndroidContactsDb : public LocalDb
{
public:
    AndroidContactsDb(const QString &path, PAndroidConnector connector);
    ~AndroidContactsDb() override;

    PAndroidConnector connector() const;

private:
    PAndroidConnector phoneConnector;
};
