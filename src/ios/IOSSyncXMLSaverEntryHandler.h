#pragma once

#include "IOSSyncHandler.h"

#include <QFile>

// Writes every batch it receives as XML text into one file, for looking at what a phone sends.
class IOSSyncXMLSaverEntryHandler : public IOSSyncHandler
{
public:
    explicit IOSSyncXMLSaverEntryHandler(const QString &fileName);
    void handleRecords(const Plist &records) override;

private:
    QFile file;
};
