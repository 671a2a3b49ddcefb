#pragma once

#include "AbsImport.h"
#include "VCard.h"

#include <QByteArray>
#include <QList>

// Reads a vCard 2.1 or 3.0 file; each card becomes one contact.
class VCardImport : public AbsImport
{
public:
    VCardImport();
    ~VCardImport() override;

    // Throws std::runtime_error when the file cannot be opened or holds no card at all.
    void open(const QString &path) override;
    int count() override;
    bool hasNext() override;
    pim::Contact next() override;
    void close() override;

    // The error text for a file from which no contact could be read.
    static QString noCardText();

    // The contact of one card.
    static pim::Contact cardToContact(const QList<VCardProperty> &card);

private:
    // The file is kept as bytes and each card is parsed when it is asked for: holding the
    // properties of every card at once takes several times the size of the file.
    int current = 0;
    QByteArray bytes;
    QList<qsizetype> cardOffsets;
};
