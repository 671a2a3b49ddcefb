#pragma once

#include "Plist.h"

// Receives the record batches of a read, one call per batch as the phone sent it.
class IOSSyncHandler
{
public:
    virtual ~IOSSyncHandler() = default;
    // records: dictionary from record identifier to record. A view into the received message,
    // valid only during the call: copy what you keep (toMap gives owning copies).
    virtual void handleRecords(const Plist &records) = 0;
};
