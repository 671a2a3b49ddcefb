#include "VCard.h"

#include "VCardParser.h"

#include <QStringDecoder>
#include <QTextCodec>

#include <cstring>

namespace {

struct ReadState
{
    VCardParser *parser = nullptr;
    QByteArray bytes; // the whole input, for reading a card again
    QList<QList<VCardProperty>> cards;
    bool inCard = false;
    bool hasProperty = false; // the last property of the current card takes the next value
    bool versionLine = false;
    long long cardStart = 0;  // where the BEGIN line of the current card starts
    bool foldedTooEarly = false; // a 3.0 VERSION came after lines unfolded by the 2.1 rule
    bool keepBlankRule = true;   // the folding rule a card starts with
};

// Feeds the whole input; an int counts at most 2 GiB, so a larger input goes in pieces. False
// when the parser stopped early: memory ran out, or one line was longer than an int counts.
bool feedAll(VCardParser *parser, const QByteArray &bytes)
{
    constexpr qsizetype piece = qsizetype(1) << 30;
    qsizetype pos = 0;
    do {
        const qsizetype count = qMin(piece, bytes.size() - pos);
        const bool last = pos + count == bytes.size();
        if (!vcardParserFeed(parser, bytes.constData() + pos, int(count), last ? 1 : 0))
            return false;
        pos += count;
    } while (pos < bytes.size());
    return true;
}

QList<QList<VCardProperty>> readCards(const QByteArray &bytes, bool keepBlankRule);

bool isName(const char *name, const char *expected)
{
    return qstricmp(name, expected) == 0;
}

// The name without its group: "item1.TEL" is "TEL".
const char *withoutGroup(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot ? dot + 1 : name;
}

bool isEncodingWord(const QString &word)
{
    return word == QLatin1String("QUOTED-PRINTABLE") || word == QLatin1String("BASE64")
        || word == QLatin1String("B") || word == QLatin1String("8BIT")
        || word == QLatin1String("7BIT");
}

// Names that nearly every card repeats are handed out as shared strings, so that a large file
// does not allocate a string per line for them.
QString sharedName(const char *name, bool upper)
{
    static const QList<QString> common{
        QStringLiteral("VERSION"), QStringLiteral("N"),     QStringLiteral("FN"),       QStringLiteral("TEL"),
        QStringLiteral("EMAIL"),   QStringLiteral("ADR"),   QStringLiteral("ORG"),      QStringLiteral("TITLE"),
        QStringLiteral("NOTE"),    QStringLiteral("URL"),   QStringLiteral("BDAY"),     QStringLiteral("PHOTO"),
        QStringLiteral("CATEGORIES"), QStringLiteral("NICKNAME"), QStringLiteral("X-IM"), QStringLiteral("X-REL"),
        QStringLiteral("X-EVENT"), QStringLiteral("UID"),   QStringLiteral("REV"),      QStringLiteral("LABEL"),
        QStringLiteral("PRODID"),  QStringLiteral("TYPE"),  QStringLiteral("CHARSET"),  QStringLiteral("ENCODING"),
        QStringLiteral("VALUE"),   QStringLiteral("PREF"),  QStringLiteral("QUOTED-PRINTABLE"),
    };
    const qsizetype length = qsizetype(strlen(name));
    for (const QString &known : common) {
        if (known.size() != length)
            continue;
        bool same = true;
        for (qsizetype i = 0; i < length && same; ++i) {
            const char c = upper && name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
            same = known.at(i) == QLatin1Char(c);
        }
        if (same)
            return known;
    }
    const QString text = QString::fromLatin1(name);
    return upper ? text.toUpper() : text;
}

// Parameter values that many lines repeat, handed out as shared strings.
QString sharedValue(const char *value)
{
    static const QList<QString> common{
        QStringLiteral("CELL"), QStringLiteral("HOME"), QStringLiteral("WORK"), QStringLiteral("VOICE"),
        QStringLiteral("FAX"), QStringLiteral("INTERNET"), QStringLiteral("PREF"), QStringLiteral("UTF-8"),
        QStringLiteral("QUOTED-PRINTABLE"), QStringLiteral("B"), QStringLiteral("BASE64"), QStringLiteral("JPEG"),
        QStringLiteral("cell"), QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("voice"),
        QStringLiteral("fax"), QStringLiteral("internet"), QStringLiteral("pref"), QStringLiteral("home,voice"),
        QStringLiteral("work,voice"), QStringLiteral("work,fax"), QStringLiteral("home,fax"), QStringLiteral("date"),
        QStringLiteral("HOME,VOICE"), QStringLiteral("WORK,VOICE"), QStringLiteral("WORK,FAX"), QStringLiteral("HOME,FAX"),
    };
    const qsizetype length = qsizetype(strlen(value));
    for (const QString &known : common) {
        if (known.size() == length && known == QLatin1String(value, length))
            return known;
    }
    return QString::fromLatin1(value, length);
}

void addTypes(QMap<QString, QString> &params, const QString &types)
{
    QString &all = params[QStringLiteral("TYPE")];
    if (!all.isEmpty())
        all += QLatin1Char(',');
    all += types;
}

void onProperty(void *userData, const char *rawName, const VCardParam *params)
{
    auto *state = static_cast<ReadState *>(userData);
    const char *name = withoutGroup(rawName);
    state->versionLine = false;
    if (isName(name, "BEGIN") || isName(name, "END")) {
        const long long lineStart = vcardParserLineOffset(state->parser);
        if (state->inCard && state->foldedTooEarly) {
            // The card's lines before its VERSION were unfolded by the wrong rule: read the card
            // again from its BEGIN with the rule of its version.
            const QByteArray card = state->bytes.mid(qsizetype(state->cardStart), qsizetype(lineStart - state->cardStart));
            state->cards.last() = readCards(card, false).value(0);
        }
        if (state->inCard)
            state->cards.last().squeeze();
        state->inCard = isName(name, "BEGIN");
        state->hasProperty = false;
        state->foldedTooEarly = false;
        state->cardStart = lineStart;
        if (state->inCard)
            state->cards.append(QList<VCardProperty>());
        vcardParserSetFoldKeepsBlank(state->parser, state->keepBlankRule ? -1 : 0);
        return;
    }
    if (!state->inCard) {
        state->hasProperty = false;
        return;
    }
    VCardProperty property;
    property.name = sharedName(name, false);
    for (const VCardParam *param = params; param->name; ++param) {
        const QString paramName = sharedName(param->name, true);
        if (!param->value) {
            // vCard 2.1 writes type words bare (TEL;HOME;VOICE); they belong to TYPE.
            property.params.insert(paramName, QString());
            if (!isEncodingWord(paramName))
                addTypes(property.params, sharedValue(param->name));
        } else if (paramName == QLatin1String("TYPE")) {
            // TYPE may repeat (type=HOME;type=VOICE): keep every word.
            addTypes(property.params, sharedValue(param->value));
        } else {
            property.params.insert(paramName, sharedValue(param->value));
        }
    }
    state->versionLine = isName(name, "VERSION");
    state->cards.last().append(property);
    state->hasProperty = true;
}

void onValue(void *userData, const char *data, int length)
{
    auto *state = static_cast<ReadState *>(userData);
    if (!state->hasProperty)
        return;
    if (length < 0) {
        // the value could not be decoded: the property is left out, the card goes on
        state->cards.last().removeLast();
        state->hasProperty = false;
        return;
    }
    if (length == 0)
        return;
    state->cards.last().last().value = QByteArray(data, length);
    if (state->versionLine && (data[0] == '3' || data[0] == '4')) {
        vcardParserSetFoldKeepsBlank(state->parser, 0);
        // Some address books write VERSION last; only then can lines before it be wrong.
        if (state->keepBlankRule && state->cards.last().size() > 1)
            state->foldedTooEarly = true;
    }
}

QString decodeText(const VCardProperty &property)
{
    const auto charset = property.params.constFind(QStringLiteral("CHARSET"));
    if (charset != property.params.constEnd()) {
        const QByteArray name = charset.value().toLatin1();
        if (qstricmp(name.constData(), "UTF-8") == 0)
            return QString::fromUtf8(property.value);
        if (QTextCodec *codec = QTextCodec::codecForName(name))
            return codec->toUnicode(property.value);
    }
    // ASCII reads the same in every 8-bit encoding, and most values are ASCII.
    for (char c : property.value) {
        if (c & 0x80) {
            // Phones and web address books write UTF-8 without saying so, and 8-bit text in
            // another encoding is hardly ever valid UTF-8: that is tried before the local encoding.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString unicode = utf8(property.value);
            if (!utf8.hasError())
                return unicode;
            // Where the local encoding is UTF-8, the Latin-1 letters that old phones and Outlook
            // write without a CHARSET would all become replacement characters: such text is
            // read as Windows-1252 instead.
            QStringDecoder local(QStringDecoder::System, QStringDecoder::Flag::Stateless);
            const QString text = local(property.value);
            if (!local.hasError())
                return text;
            if (QTextCodec *codec = QTextCodec::codecForName("windows-1252"))
                return codec->toUnicode(property.value);
            return text;
        }
    }
    return QString::fromLatin1(property.value);
}

} // namespace

namespace {

// With keepBlankRule false, every card is unfolded by the 3.0 rule from its first line.
QList<QList<VCardProperty>> readCards(const QByteArray &bytes, bool keepBlankRule)
{
    ReadState state;
    state.parser = vcardParserCreate();
    if (!state.parser)
        return {};
    state.bytes = bytes;
    state.keepBlankRule = keepBlankRule;
    vcardParserSetUserData(state.parser, &state);
    vcardParserSetPropertyHandler(state.parser, onProperty);
    vcardParserSetValueHandler(state.parser, onValue);
    // Only running out of memory stops the parser; what was read until then is kept.
    feedAll(state.parser, bytes);
    // a card without END
    if (state.inCard && state.foldedTooEarly)
        state.cards.last() = readCards(bytes.mid(qsizetype(state.cardStart)), false).value(0);
    vcardParserFree(state.parser);
    return state.cards;
}

} // namespace

QList<QList<VCardProperty>> parseVCards(const QByteArray &bytes)
{
    return readCards(bytes, true);
}

namespace {

struct ScanState
{
    VCardParser *parser = nullptr;
    QList<qsizetype> offsets;
};

void onScanProperty(void *userData, const char *name, const VCardParam *)
{
    auto *state = static_cast<ScanState *>(userData);
    if (isName(withoutGroup(name), "BEGIN"))
        state->offsets.append(qsizetype(vcardParserLineOffset(state->parser)));
}

// The values are not needed, but quoted-printable soft line breaks are recognised only while
// values are decoded, and they decide where lines end.
void onScanValue(void *, const char *, int)
{
}

} // namespace

QList<qsizetype> vcardCardOffsets(const QByteArray &bytes)
{
    ScanState state;
    state.parser = vcardParserCreate();
    if (!state.parser)
        return {};
    vcardParserSetUserData(state.parser, &state);
    vcardParserSetPropertyHandler(state.parser, onScanProperty);
    vcardParserSetValueHandler(state.parser, onScanValue);
    const bool whole = feedAll(state.parser, bytes);
    vcardParserFree(state.parser);
    // cards counted over part of the file would import part of it as if it were all
    return whole ? state.offsets : QList<qsizetype>();
}

QString vcardPropertyText(const VCardProperty &property, bool unescape)
{
    const QString text = decodeText(property);
    if (!unescape || !text.contains(QLatin1Char('\\')))
        return text;
    QString result;
    result.reserve(text.size());
    bool escaped = false;
    for (QChar c : text) {
        if (escaped) {
            result += (c == QLatin1Char('n') || c == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : c;
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else {
            result += c;
        }
    }
    return result;
}

QStringList vcardPropertyParts(const VCardProperty &property, bool unescape)
{
    const QString text = decodeText(property);
    if (!text.contains(QLatin1Char('\\'))) {
        // without escapes the walk below is a plain split that drops an empty last component
        QStringList parts = text.split(QLatin1Char(';'));
        if (parts.last().isEmpty())
            parts.removeLast();
        return parts;
    }
    QStringList parts;
    QString part;
    bool escaped = false;
    for (QChar c : text) {
        if (escaped) {
            if (unescape && (c == QLatin1Char('n') || c == QLatin1Char('N')))
                c = QLatin1Char('\n');
            part += c;
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char(';')) {
            parts.append(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.isEmpty())
        parts.append(part);
    return parts;
}

QByteArray writeVCard(const QList<VCardProperty> &card)
{
    QByteArray out("BEGIN:VCARD\r\n");
    for (const VCardProperty &property : card) {
        out += property.name.toLatin1();
        for (auto it = property.params.constBegin(); it != property.params.constEnd(); ++it)
            out += QStringLiteral(";%1=%2").arg(it.key(), it.value()).toLatin1();
        out += ':';
        out += property.value;
        out += "\r\n";
    }
    out += "END:VCARD\r\n";
    return out;
}

QByteArray quotedPrintableEncode(const QByteArray &bytes, int maxLineLength)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    int count = 0;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x21 && c <= 0x7e && c != '=') {
            out += char(c);
            count += 1;
        } else {
            out += '=';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
            count += 3;
        }
        if (maxLineLength != 0 && count >= maxLineLength - 3) {
            out += "=\r\n ";
            count = 0;
        }
    }
    return out;
}

QByteArray foldBase64(const QByteArray &bytes, int lineLength)
{
    const QByteArray text = bytes.toBase64();
    QByteArray out;
    out.reserve(text.size() + text.size() / qMax(lineLength, 1) * 3);
    for (qsizetype pos = 0; pos < text.size(); pos += lineLength) {
        if (pos > 0)
            out += "\r\n ";
        out += text.mid(pos, lineLength);
    }
    return out;
}
