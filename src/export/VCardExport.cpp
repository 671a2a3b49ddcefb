/*
 * Writes each contact as a vCard 3.0 card built directly as bytes. record opens the card, writes
 * VERSION and FN, then hands every entity of each type group to appendEntity, which picks the
 * property, its parameters and how the value is encoded. Text values are escaped so they stay
 * inside their property, then turned into UTF-8 or the local 8-bit encoding depending on the
 * property. Notes and addresses are quoted-printable encoded. header and footer add nothing, so
 * the cards simply follow one another.
 */
#include "VCardExport.h"

#include "EntityValues.h"
#include "VCard.h"

using namespace pim;

namespace {

// Contact text must stay inside its property: a line break would end the line and start a new
// property, a ";" would move the rest into the next component. Plain values get the escapes of
// vCard 3.0 ("\\", "\;", "\,", "\n"; a CR LF pair is one line break). Components of a
// quoted-printable value carry their line breaks encoded, and the reader undoes only the
// backslash escapes there, so those escape just "\" and ";".
QString escaped(const QString &value, bool quotedPrintable)
{
    // In quoted-printable mode only the backslash and ";" are special, so commas and line breaks
    // are left for the encoding to carry.
    const auto special = [quotedPrintable](QChar c) {
        return c == QLatin1Char('\\') || c == QLatin1Char(';')
            || (!quotedPrintable && (c == QLatin1Char(',') || c == QLatin1Char('\n') || c == QLatin1Char('\r')));
    };
    // Scans to the first special character. A value with none is returned as it is, without
    // building a copy.
    qsizetype i = 0;
    while (i < value.size() && !special(value.at(i)))
        ++i;
    if (i == value.size())
        return value;
    QString out = value.left(i);
    out.reserve(value.size() + 8);
    for (; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (!special(c)) {
            out += c;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // A CR followed by LF is consumed as one pair and gives a single "\n". A lone CR or a
            // lone LF each give one as well, so "a", CR, LF, "b", CR, "c" becomes a\nb\nc with the
            // backslashes written literally.
            if (c == QLatin1Char('\r') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
        } else {
            out += QLatin1Char('\\');
            out += c;
        }
    }
    return out;
}

// Each component is escaped before the join, so a ";" inside a component cannot be read as a
// separator. For example {"A;B", "C"} gives "A\;B;C".
QString structured(const QStringList &components, bool quotedPrintable)
{
    QStringList parts;
    parts.reserve(components.size());
    for (const QString &c : components)
        parts << escaped(c, quotedPrintable);
    return parts.join(QLatin1Char(';'));
}

QByteArray utf8(const QString &value)
{
    return escaped(value, false).toUtf8();
}

// Uses the same escapes as utf8 but encodes in the system's local 8-bit encoding. The lines that
// use it carry no CHARSET parameter.
QByteArray local8Bit(const QString &value)
{
    return escaped(value, false).toLocal8Bit();
}

// One parameter of a line; a null value leaves the parameter out.
struct Param
{
    const char *name;
    const char *value;
};

// The shared parameter for every line whose value is written as UTF-8.
const Param utf8Charset{"CHARSET", "UTF-8"};

// One content line, the bytes that writeVCard gives for the same property: the parameters
// are listed by the callers in ascending name order. Written straight into the card, since a
// property record with its parameter map per line costs more than the whole line.
void line(QByteArray &out, const char *name, std::initializer_list<Param> params, const QByteArray &value)
{
    out += name;
    for (const Param &p : params) {
        // A null value, which the type lookups return for unknown codes, drops the whole
        // parameter. A phone with an unlisted code is written as "TEL:" followed by the number.
        if (!p.value)
            continue;
        out += ';';
        out += p.name;
        out += '=';
        out += p.value;
    }
    out += ':';
    out += value;
    out += "\r\n";
}

// Any code not listed gives null, so its TEL line is written without TYPE.
const char *phoneType(int code)
{
    switch (code) {
    case 1: return "home,voice";
    case 2: return "cell";
    case 3: return "work,voice";
    case 4: return "work,fax";
    case 5: return "home,fax";
    case 6: return "pager";
    case 9: return "car";
    case 11: return "isdn";
    case 13: return "fax";
    default: return nullptr;
    }
}

// Codes are 1-based positions in words, so code 1 gives the first word. A code of 0, a negative
// code or one past the end gives null.
const char *fromTable(int code, std::initializer_list<const char *> words)
{
    if (code < 1 || code > int(words.size()))
        return nullptr;
    return *(words.begin() + (code - 1));
}

const char *imType(int code)
{
    return fromTable(code, {"aim", "msn", "yahoo", "skype", "qq", "googletalk", "icq", "jabber", "netmetting",
                            "gadugadu", "facebook"});
}

const char *relationType(int code)
{
    return fromTable(code, {"assistant", "brother", "child", "dompartner", "father", "friend", "manager", "mother",
                            "parent", "partner", "ref", "relative", "sister", "spouse"});
}

const char *websiteType(int code)
{
    // Unlike the other tables, an unknown website code still gets the TYPE "other" instead of no
    // TYPE.
    const char *t = fromTable(code, {"homepage", "blog", "profile", "home", "work", "ftp"});
    return t ? t : "other";
}

void appendEntity(QByteArray &out, int type, const Entity &e)
{
    switch (type) {
    case ENTITY_NAME:
        line(out, "N", {utf8Charset},
             structured({entityText(e, 3), entityText(e, 2), entityText(e, 4), entityText(e, 5), entityText(e, 6)}, false).toUtf8());
        break;
    case ENTITY_PHOTO:
        // The photo value carries no CHARSET because it is binary. Its bytes go to foldBase64 with
        // a width of 75.
        line(out, "PHOTO", {{"ENCODING", "B"}, {"TYPE", "JPEG"}},
             foldBase64(entityValue(e, 15).toByteArray(), 75));
        break;
    case ENTITY_PHONE:
        line(out, "TEL", {{"TYPE", phoneType(entityCode(e, 2))}}, local8Bit(entityText(e, 1)));
        break;
    case ENTITY_EMAIL:
        line(out, "EMAIL", {{"TYPE", "internet"}}, local8Bit(entityText(e, 1)));
        break;
    case ENTITY_NICKNAME:
        line(out, "NICKNAME", {utf8Charset}, utf8(entityText(e, 1)));
        break;
    case ENTITY_EVENT: {
        // Code 3 becomes a BDAY line with no TYPE. Code 1 becomes X-EVENT with TYPE anniversary,
        // and any other code becomes X-EVENT with TYPE other.
        const int c = entityCode(e, 2);
        if (c == 3)
            line(out, "BDAY", {}, local8Bit(entityText(e, 1)));
        else
            line(out, "X-EVENT", {{"TYPE", c == 1 ? "anniversary" : "other"}}, local8Bit(entityText(e, 1)));
        break;
    }
    case ENTITY_GROUP:
        line(out, "CATEGORIES", {utf8Charset}, utf8(entityText(e, 2)));
        break;
    case ENTITY_IM:
        line(out, "X-IM", {utf8Charset, {"TYPE", imType(entityCode(e, 5))}}, utf8(entityText(e, 1)));
        break;
    case ENTITY_NOTE:
        // The note does not pass through escaped(). Its UTF-8 bytes go straight to
        // quotedPrintableEncode.
        line(out, "NOTE", {utf8Charset, {"ENCODING", "QUOTED-PRINTABLE"}},
             quotedPrintableEncode(entityText(e, 1).toUtf8(), 0));
        break;
    case ENTITY_ORGANIZATION:
        line(out, "TITLE", {utf8Charset}, utf8(entityText(e, 4)));
        // TITLE is written before ORG for the same entity. ORG ends with two empty components
        // after the two taken from the entity.
        line(out, "ORG", {utf8Charset}, (structured({entityText(e, 1), entityText(e, 5)}, false) + QLatin1String(";;")).toUtf8());
        break;
    case ENTITY_RELATION:
        line(out, "X-REL", {utf8Charset, {"TYPE", relationType(entityCode(e, 2))}}, utf8(entityText(e, 1)));
        break;
    case ENTITY_POSTAL: {
        // ADR starts with two empty components before the five taken from the entity. These are
        // escaped in quoted-printable mode because the whole value is encoded afterwards. Type
        // code 1 gives home, 2 gives work, and anything else gives intl.
        const QString value = QLatin1String(";;")
            + structured({entityText(e, 4), entityText(e, 7), entityText(e, 8), entityText(e, 9), entityText(e, 10)}, true);
        const int c = entityCode(e, 2);
        line(out, "ADR", {utf8Charset, {"ENCODING", "QUOTED-PRINTABLE"}, {"TYPE", c == 1 ? "home" : c == 2 ? "work" : "intl"}},
             quotedPrintableEncode(value.toUtf8(), 0));
        break;
    }
    case ENTITY_WEBSITE:
        line(out, "URL", {{"TYPE", websiteType(entityCode(e, 2))}}, local8Bit(entityText(e, 1)));
        break;
    // Entity types without a case add no line to the card.
    default:
        break;
    }
}

} // namespace

VCardExport::~VCardExport() = default;

QByteArray VCardExport::header(const QList<Contact> &)
{
    return QByteArray();
}

QByteArray VCardExport::record(const Contact &contact)
{
    QByteArray out;
    // Reserving 1 KB up front saves reallocations while the lines are appended; a photo makes the
    // array grow past it.
    out.reserve(1024);
    out += "BEGIN:VCARD\r\n";
    line(out, "VERSION", {}, QByteArrayLiteral("3.0"));
    line(out, "FN", {utf8Charset}, utf8(contact.fullName));
    // Entities are written one type group at a time, in the container's iteration order of type
    // keys, and each group's entities in list order.
    for (auto it = contact.entities.cbegin(); it != contact.entities.cend(); ++it) {
        for (const Entity &e : it.value())
            appendEntity(out, it.key(), e);
    }
    out += "END:VCARD\r\n";
    return out;
}

QByteArray VCardExport::footer()
{
    return QByteArray();
}
