// Feeds arbitrary bytes to the vCard line parser, whole and in pieces, and through the reader.
// The calls must not depend on how the input is cut, and nothing may crash or leak.
#include "VCard.h"
#include "VCardImport.h"
#include "VCardParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Logs in the same format as the unit tests but with no space after the letter, so a whole run
// fits in one string for comparison.
void onProperty(void *userData, const char *name, const VCardParam *params)
{
    auto *log = static_cast<std::string *>(userData);
    *log += "P";
    *log += name;
    for (const VCardParam *p = params; p->name; ++p) {
        *log += '|';
        *log += p->name;
        if (p->value) {
            *log += '=';
            *log += p->value;
        }
    }
    *log += '\n';
}

void onValue(void *userData, const char *data, int length)
{
    auto *log = static_cast<std::string *>(userData);
    if (length < 0) {
        *log += "X\n";
    } else if (!data) {
        *log += "E\n";
    } else {
        *log += "V";
        log->append(data, size_t(length));
        *log += '\n';
    }
}

// piece must be at least 1, otherwise pos never advances. On a zero return the pieces stop, and
// "FAILED" marks the result.
std::string parse(const char *data, int size, int piece, int keepBlank)
{
    std::string log;
    VCardParser *parser = vcardParserCreate();
    vcardParserSetUserData(parser, &log);
    vcardParserSetPropertyHandler(parser, onProperty);
    vcardParserSetValueHandler(parser, onValue);
    vcardParserSetFoldKeepsBlank(parser, keepBlank);
    int ok = -1;
    for (int pos = 0; pos < size && ok; pos += piece)
        ok = vcardParserFeed(parser, data + pos, piece < size - pos ? piece : size - pos, 0);
    if (ok)
        ok = vcardParserFeed(parser, nullptr, 0, 1);
    vcardParserFree(parser);
    if (!ok)
        log += "FAILED";
    return log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1 || size > 100000)
        return 0;
    // The first byte only picks the settings; the rest of the bytes are the input.
    const char *data = reinterpret_cast<const char *>(bytes) + 1;
    const int length = int(size - 1);
    // Piece sizes run from 1 to 7. For a first byte of 0x85, 133 % 7 is 0, so the piece is 1 byte,
    // and the set top bit makes keepBlank -1.
    const int piece = 1 + bytes[0] % 7;
    const int keepBlank = (bytes[0] & 0x80) ? -1 : 0;
    // One piece of the full length means one feed plus the closing call. With empty input the 1
    // only keeps the piece positive; the loop is skipped in either case.
    const std::string whole = parse(data, length, length > 0 ? length : 1, keepBlank);
    if (parse(data, length, piece, keepBlank) != whole)
        abort();

    const QByteArray file(data, length);
    const auto cards = parseVCards(file);
    // the importer parses one card at a time from these offsets
    const QList<qsizetype> offsets = vcardCardOffsets(file);
    // Each span from one card offset to the next must parse to exactly one card, and all of them
    // together must equal the cards from the whole file.
    QList<QList<VCardProperty>> oneByOne;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        const qsizetype end = i + 1 < offsets.size() ? offsets.at(i + 1) : file.size();
        const auto one = parseVCards(file.mid(offsets.at(i), end - offsets.at(i)));
        if (one.size() != 1)
            abort();
        oneByOne << one;
    }
    if (!(oneByOne == cards))
        abort();
    // These results are thrown away; the calls are made only so that every property and card also
    // passes through the decoders and the contact builder.
    for (const auto &card : cards) {
        for (const VCardProperty &p : card) {
            vcardPropertyText(p, true);
            vcardPropertyParts(p, true);
            vcardPropertyParts(p, false);
        }
        VCardImport::cardToContact(card);
    }
    return 0;
}
