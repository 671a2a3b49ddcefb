#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <tuple>

// One vCard content line. As read: the name without its group prefix ("item1.TEL" gives "TEL",
// letter case kept), parameter names in upper case, and the value bytes with the transfer
// encoding undone but no character set applied. For writing: name, parameters and the value
// bytes exactly as they go into the file.
struct VCardProperty
{
    QString name;
    QMap<QString, QString> params; // a parameter written without "=" has the value ""
    QByteArray value;
};

inline bool operator==(const VCardProperty &a, const VCardProperty &b)
{
    return std::tie(a.name, a.params, a.value) == std::tie(b.name, b.params, b.value);
}

Q_DECLARE_TYPEINFO(VCardProperty, Q_RELOCATABLE_TYPE);

// Every card of a whole file, in file order (BEGIN and END are not stored). Never fails: a line
// that cannot be read is left out and the rest of the file is read. Folding follows the card's
// VERSION (3.0 removes the folding blank, 2.1 keeps one space), wherever in the card it stands;
// a fold inside a UTF-8 character adds no blank. Repeated TYPE parameters and the
// bare parameters of vCard 2.1 (TEL;HOME;VOICE) are gathered into one comma-separated TYPE.
QList<QList<VCardProperty>> parseVCards(const QByteArray &bytes);

// Where each card of a file begins: the offset of the line that opens it. parseVCards of the
// bytes from one offset to the next (or to the end) gives exactly that card, so a large file can
// be turned into contacts one card at a time instead of holding every card's properties at once.
// Empty when the file could not be read to its end (memory ran out, or a line of 2 GiB or more).
QList<qsizetype> vcardCardOffsets(const QByteArray &bytes);

// The value as text, decoded with its CHARSET (else as UTF-8 when it is valid UTF-8, else the
// local 8-bit encoding, else Windows-1252). With unescape,
// the text escapes of vCard 3.0 are undone: "\n" and "\N" give a line break, a backslash before
// any other character gives that character.
QString vcardPropertyText(const VCardProperty &property, bool unescape = false);

// The value split into its ";"-separated components; "\;" stays inside a component. With
// unescape, "\n" and "\N" give a line break as in vcardPropertyText.
QStringList vcardPropertyParts(const VCardProperty &property, bool unescape = false);

// The bytes of one card, values written unchanged.
QByteArray writeVCard(const QList<VCardProperty> &card);

// Quoted-printable form; maxLineLength 0 means one unbroken line.
QByteArray quotedPrintableEncode(const QByteArray &bytes, int maxLineLength);

// Base64 cut into lines of lineLength characters (at least 1), joined by CR LF and one space.
QByteArray foldBase64(const QByteArray &bytes, int lineLength);
