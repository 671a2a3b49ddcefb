/*
 * Appends each received batch, as XML text followed by CRLF, to one file truncated at
 * construction.
 */
#include "IOSSyncXMLSaverEntryHandler.h"

IOSSyncXMLSaverEntryHandler::IOSSyncXMLSaverEntryHandler(const QString &fileName)
{
    file.setFileName(fileName);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void IOSSyncXMLSaverEntryHandler::handleRecords(const Plist &records)
{
    file.write(records.toXml().toUtf8());
    file.write("\r\n");
}
