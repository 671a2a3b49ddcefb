#include "VCardExport.h"

#include "EntityLabels.h"
#include "VCard.h"

using namespace pim;

namespace {

const QString &key(int n)
{
    static const QString keys[] = {
        QString(),           QStringLiteral("data1"), QStringLiteral("data2"),  QStringLiteral("data3"),
        QStringLiteral("data4"), QStringLiteral("data5"), QStringLiteral("data6"),  QStringLiteral("data7"),
        QStringLiteral("data8"), QStringLiteral("data9"), QStringLiteral("data10"), QStringLiteral("data11"),
        QStringLiteral("data12"), QStringLiteral("data13"), QStringLiteral("data14"), QStringLiteral("data15"),
    };
    return keys[n];
}

QString text(const Entity &e, int n)
{
    return valueText(e.values.value(key(n)));
}

int code(const Entity &e, int n)
{
    return e.values.value(key(n)).toInt();
}

// Contact text must stay inside its property: a line break would end the line and start a new
// property, a ";" would move the rest into the next component. Plain values get the escapes of
// vCard 3.0 ("\\", "\;", "\,", "\n"; a CR LF pair is one line break). Components of a
// quoted-printable value carry their line breaks encoded, and the reader undoes only the
// backslash escapes there, so those escape just "\" and ";".
QString escaped(const QString &value, bool quotedPrintable)
{
    const auto special = [quotedPrintable](QChar c) {
        return c == QLatin1Char('\\') || c == QLatin1Char(';')
            || (!quotedPrintable && (c == QLatin1Char(',') || c == QLatin1Char('\n') || c == QLatin1Char('\r')));
    };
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

QByteArray local8Bit(const QString &value)
{
    return escaped(value, false).toLocal8Bit();
}

const QString &charsetKey()
{
    static const QString k = QStringLiteral("CHARSET");
    return k;
}

const QString &encodingKey()
{
    static const QString k = QStringLiteral("ENCODING");
    return k;
}

const QString &typeKey()
{
    static const QString k = QStringLiteral("TYPE");
    return k;
}

VCardProperty property(const QString &name, const QByteArray &value, bool utf8Charset = false)
{
    VCardProperty p;
    p.name = name;
    p.value = value;
    if (utf8Charset)
        p.params.insert(charsetKey(), QStringLiteral("UTF-8"));
    return p;
}

void setType(VCardProperty &p, const QString &type)
{
    if (!type.isEmpty())
        p.params.insert(typeKey(), type);
}

QString phoneType(int code)
{
    switch (code) {
    case 1: return QStringLiteral("home,voice");
    case 2: return QStringLiteral("cell");
    case 3: return QStringLiteral("work,voice");
    case 4: return QStringLiteral("work,fax");
    case 5: return QStringLiteral("home,fax");
    case 6: return QStringLiteral("pager");
    case 9: return QStringLiteral("car");
    case 11: return QStringLiteral("isdn");
    case 13: return QStringLiteral("fax");
    default: return QString();
    }
}

QString fromTable(int code, std::initializer_list<const char *> words)
{
    if (code < 1 || code > int(words.size()))
        return QString();
    return QLatin1String(*(words.begin() + (code - 1)));
}

QString imType(int code)
{
    return fromTable(code, {"aim", "msn", "yahoo", "skype", "qq", "googletalk", "icq", "jabber", "netmetting",
                            "gadugadu", "facebook"});
}

QString relationType(int code)
{
    return fromTable(code, {"assistant", "brother", "child", "dompartner", "father", "friend", "manager", "mother",
                            "parent", "partner", "ref", "relative", "sister", "spouse"});
}

QString websiteType(int code)
{
    const QString t = fromTable(code, {"homepage", "blog", "profile", "home", "work", "ftp"});
    return t.isEmpty() ? QStringLiteral("other") : t;
}

void appendEntity(QList<VCardProperty> &card, int type, const Entity &e)
{
    switch (type) {
    case ENTITY_NAME:
        card << property(QStringLiteral("N"),
                         structured({text(e, 3), text(e, 2), text(e, 4), text(e, 5), text(e, 6)}, false).toUtf8(),
                         true);
        break;
    case ENTITY_PHOTO: {
        VCardProperty p = property(QStringLiteral("PHOTO"), foldBase64(e.values.value(key(15)).toByteArray(), 75));
        p.params.insert(encodingKey(), QStringLiteral("B"));
        p.params.insert(typeKey(), QStringLiteral("JPEG"));
        card << p;
        break;
    }
    case ENTITY_PHONE: {
        VCardProperty p = property(QStringLiteral("TEL"), local8Bit(text(e, 1)));
        setType(p, phoneType(code(e, 2)));
        card << p;
        break;
    }
    case ENTITY_EMAIL: {
        VCardProperty p = property(QStringLiteral("EMAIL"), local8Bit(text(e, 1)));
        setType(p, QStringLiteral("internet"));
        card << p;
        break;
    }
    case ENTITY_NICKNAME:
        card << property(QStringLiteral("NICKNAME"), utf8(text(e, 1)), true);
        break;
    case ENTITY_EVENT: {
        const int c = code(e, 2);
        if (c == 3) {
            card << property(QStringLiteral("BDAY"), local8Bit(text(e, 1)));
        } else {
            VCardProperty p = property(QStringLiteral("X-EVENT"), local8Bit(text(e, 1)));
            setType(p, c == 1 ? QStringLiteral("anniversary") : QStringLiteral("other"));
            card << p;
        }
        break;
    }
    case ENTITY_GROUP:
        card << property(QStringLiteral("CATEGORIES"), utf8(text(e, 2)), true);
        break;
    case ENTITY_IM: {
        VCardProperty p = property(QStringLiteral("X-IM"), utf8(text(e, 1)), true);
        setType(p, imType(code(e, 5)));
        card << p;
        break;
    }
    case ENTITY_NOTE: {
        VCardProperty p = property(QStringLiteral("NOTE"), quotedPrintableEncode(text(e, 1).toUtf8(), 0), true);
        p.params.insert(encodingKey(), QStringLiteral("QUOTED-PRINTABLE"));
        card << p;
        break;
    }
    case ENTITY_ORGANIZATION:
        card << property(QStringLiteral("TITLE"), utf8(text(e, 4)), true);
        card << property(QStringLiteral("ORG"),
                         (structured({text(e, 1), text(e, 5)}, false) + QLatin1String(";;")).toUtf8(), true);
        break;
    case ENTITY_RELATION: {
        VCardProperty p = property(QStringLiteral("X-REL"), utf8(text(e, 1)), true);
        setType(p, relationType(code(e, 2)));
        card << p;
        break;
    }
    case ENTITY_POSTAL: {
        const QString value = QLatin1String(";;")
            + structured({text(e, 4), text(e, 7), text(e, 8), text(e, 9), text(e, 10)}, true);
        VCardProperty p = property(QStringLiteral("ADR"), quotedPrintableEncode(value.toUtf8(), 0), true);
        p.params.insert(encodingKey(), QStringLiteral("QUOTED-PRINTABLE"));
        const int c = code(e, 2);
        p.params.insert(typeKey(), c == 1 ? QStringLiteral("home") : c == 2 ? QStringLiteral("work") : QStringLiteral("intl"));
        card << p;
        break;
    }
    case ENTITY_WEBSITE: {
        VCardProperty p = property(QStringLiteral("URL"), local8Bit(text(e, 1)));
        setType(p, websiteType(code(e, 2)));
        card << p;
        break;
    }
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
    QList<VCardProperty> card;
    card << property(QStringLiteral("VERSION"), QByteArrayLiteral("3.0"));
    card << property(QStringLiteral("FN"), utf8(contact.fullName), true);
    for (auto it = contact.entities.cbegin(); it != contact.entities.cend(); ++it) {
        for (const Entity &e : it.value())
            appendEntity(card, it.key(), e);
    }
    return writeVCard(card);
}

QByteArray VCardExport::footer()
{
    return QByteArray();
}
