#pragma once

#include "AbsExport.h"

// Writes each contact as one vCard 3.0 card; the file is the plain concatenation of the cards.
class VCardExport : public AbsExport
{
public:
    ~VCardExport() override;
    QByteArray header(const QList<pim::Contact> &contacts) override;
    QByteArray record(const pim::Contact &contact) override;
    QByteArray footer() override;
};
