#include "VCardImport.h"

#include "EntityLabels.h"
#include "TextFileBytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <stdexcept>

using namespace pim;

namespace {

// The TYPE words of a property in lower case, without "pref", which only marks the preferred one.
QStringList typeWords(const VCardProperty &property)
{
    QStringList words;
    const QString type = property.params.value(QStringLiteral("TYPE"));
    if (type.isEmpty())
        return words;
    for (const QString &word : type.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString w = word.trimmed().toLower();
        if (w != QLatin1String("pref"))
            words.append(w);
    }
    return words;
}

// The first TYPE word found in the table, else fallback.
int codeFromTable(const QStringList &words, const QHash<QString, int> &table, int fallback)
{
    for (const QString &word : words) {
        const auto it = table.constFind(word);
        if (it != table.constEnd())
            return it.value();
    }
    return fallback;
}

// "voice" is the default kind of number, so home alone is the home phone.
int phoneCode(const QStringList &t)
{
    const bool home = t.contains(QStringLiteral("home"));
    const bool work = t.contains(QStringLiteral("work"));
    if (t.contains(QStringLiteral("fax")))
        return home ? 5 : work ? 4 : 13;
    if (t.contains(QStringLiteral("pager")))
        return 6;
    if (t.contains(QStringLiteral("cell")))
        return 2;
    if (t.contains(QStringLiteral("car")))
        return 9;
    if (t.contains(QStringLiteral("isdn")))
        return 11;
    if (home)
        return 1;
    if (work)
        return 3;
    return 2;
}

int imProtocolCode(const QStringList &t)
{
    static const QHash<QString, int> table{
        {QStringLiteral("aim"), 1}, {QStringLiteral("msn"), 2}, {QStringLiteral("yahoo"), 3},
        {QStringLiteral("skype"), 4}, {QStringLiteral("qq"), 5}, {QStringLiteral("googletalk"), 6},
        {QStringLiteral("icq"), 7}, {QStringLiteral("jabber"), 8}, {QStringLiteral("netmetting"), 9},
        {QStringLiteral("gadugadu"), 10}, {QStringLiteral("facebook"), 11},
    };
    return codeFromTable(t, table, 0);
}

int relationCode(const QStringList &t)
{
    static const QHash<QString, int> table{
        {QStringLiteral("assistant"), 1}, {QStringLiteral("brother"), 2}, {QStringLiteral("child"), 3},
        {QStringLiteral("dompartner"), 4}, {QStringLiteral("father"), 5}, {QStringLiteral("friend"), 6},
        {QStringLiteral("manager"), 7}, {QStringLiteral("mother"), 8}, {QStringLiteral("parent"), 9},
        {QStringLiteral("partner"), 10}, {QStringLiteral("ref"), 11}, {QStringLiteral("relative"), 12},
        {QStringLiteral("sister"), 13}, {QStringLiteral("spouse"), 14},
    };
    return codeFromTable(t, table, 0);
}

int websiteCode(const QStringList &t)
{
    static const QHash<QString, int> table{
        {QStringLiteral("homepage"), 1}, {QStringLiteral("blog"), 2}, {QStringLiteral("profile"), 3},
        {QStringLiteral("home"), 4}, {QStringLiteral("work"), 5}, {QStringLiteral("ftp"), 6},
    };
    return codeFromTable(t, table, 0);
}

// vCard dates: ISO 8601 extended ("1980-05-17", optionally with a time) or, as vCard 2.1 and
// many phones write them, basic ("19800517"). An invalid result means the text is no date.
QDateTime readDateTime(const QString &text)
{
    const QString t = text.trimmed();
    const QDateTime dt = eventDateTimeFromText(t);
    if (dt.isValid() || t.size() < 8)
        return dt;
    return eventDateTime(QDate::fromString(t.left(8), QStringLiteral("yyyyMMdd")));
}

Entity &firstEntity(Contact &contact, int type)
{
    QList<Entity> &list = contact.entities[type];
    if (list.isEmpty())
        list.append(Entity());
    return list.first();
}

Entity &newEntity(Contact &contact, int type)
{
    QList<Entity> &list = contact.entities[type];
    list.append(Entity());
    return list.last();
}

void set(Entity &e, int n, const QVariant &value)
{
    e.values.insert(valueKey(n), value);
}

bool isVersion3(const QList<VCardProperty> &card)
{
    for (const VCardProperty &p : card) {
        if (p.name.compare(QLatin1String("VERSION"), Qt::CaseInsensitive) == 0)
            return p.value.startsWith('3') || p.value.startsWith('4');
    }
    return false;
}

bool isQuotedPrintable(const VCardProperty &p)
{
    return p.params.contains(QStringLiteral("QUOTED-PRINTABLE"))
        || p.params.value(QStringLiteral("ENCODING")).compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0;
}

// One card being read: the contact it becomes, its FN (used when N gives no name) and whether
// it is a 3.0 or later card. vCard 3.0 escapes "," ";" "\" and line breaks in text; our own
// writer puts quoted-printable values into 3.0 cards without those escapes, so they are read as
// they stand. Components are split at unescaped ";" either way, and there a backslash before a
// letter cannot stand as text: in a 3.0 card "\n" is a line break, not the letter n.
struct CardReading
{
    Contact contact;
    QString formattedName;
    bool version3 = false;

    QString text(const VCardProperty &p) const
    {
        return vcardPropertyText(p, version3 && !isQuotedPrintable(p));
    }
    QStringList parts(const VCardProperty &p) const { return vcardPropertyParts(p, version3); }
};

void mapName(CardReading &card, const VCardProperty &p)
{
    Entity &name = firstEntity(card.contact, ENTITY_NAME);
    const QStringList parts = card.parts(p);
    static const int keys[] = {3, 2, 4, 5, 6};
    for (int i = 0; i < parts.size() && i < 5; ++i)
        set(name, keys[i], parts.at(i));
    card.contact.fullName = formatFullName(name);
    set(name, 1, card.contact.fullName);
}

void mapFormattedName(CardReading &card, const VCardProperty &p)
{
    card.formattedName = card.text(p).trimmed();
}

void mapPhoto(CardReading &card, const VCardProperty &p)
{
    // A photo given as a link holds the link's text, not an image: storing that text as the
    // picture would hand every phone a broken photo.
    const QString valueType = p.params.value(QStringLiteral("VALUE"));
    if (valueType.compare(QLatin1String("URI"), Qt::CaseInsensitive) == 0
        || valueType.compare(QLatin1String("URL"), Qt::CaseInsensitive) == 0)
        return;
    set(firstEntity(card.contact, ENTITY_PHOTO), 15, p.value);
}

// A property that becomes a new entity of the type: its text and its type code.
void mapTyped(CardReading &card, const VCardProperty &p, int type, int code)
{
    Entity &e = newEntity(card.contact, type);
    set(e, 1, card.text(p));
    set(e, 2, code);
}

void mapPhone(CardReading &card, const VCardProperty &p)
{
    mapTyped(card, p, ENTITY_PHONE, phoneCode(typeWords(p)));
}

void mapEmail(CardReading &card, const VCardProperty &p)
{
    mapTyped(card, p, ENTITY_EMAIL, 1);
}

void mapRelation(CardReading &card, const VCardProperty &p)
{
    mapTyped(card, p, ENTITY_RELATION, relationCode(typeWords(p)));
}

void mapWebsite(CardReading &card, const VCardProperty &p)
{
    mapTyped(card, p, ENTITY_WEBSITE, websiteCode(typeWords(p)));
}

void mapIm(CardReading &card, const VCardProperty &p)
{
    mapTyped(card, p, ENTITY_IM, 1);
    if (const int protocol = imProtocolCode(typeWords(p)))
        set(card.contact.entities[ENTITY_IM].last(), 5, protocol);
}

// A value that reads as a date is stored as that date; any other text (a birthday without year
// as "--05-17", words) is kept as written rather than lost. An empty value holds no event.
void mapEventOfType(CardReading &card, const VCardProperty &p, int code)
{
    const QString text = card.text(p);
    if (text.trimmed().isEmpty())
        return;
    const QDateTime date = readDateTime(text);
    Entity &e = newEntity(card.contact, ENTITY_EVENT);
    set(e, 1, date.isValid() ? QVariant(date) : QVariant(text));
    set(e, 2, code);
}

void mapBirthday(CardReading &card, const VCardProperty &p)
{
    mapEventOfType(card, p, 3);
}

void mapEvent(CardReading &card, const VCardProperty &p)
{
    mapEventOfType(card, p, typeWords(p).contains(QStringLiteral("anniversary")) ? 1 : 0);
}

void mapNickname(CardReading &card, const VCardProperty &p)
{
    set(firstEntity(card.contact, ENTITY_NICKNAME), 1, card.text(p));
}

void mapCategories(CardReading &card, const VCardProperty &p)
{
    set(firstEntity(card.contact, ENTITY_GROUP), 2, card.text(p));
}

void mapNote(CardReading &card, const VCardProperty &p)
{
    set(firstEntity(card.contact, ENTITY_NOTE), 1, card.text(p));
}

void mapOrganization(CardReading &card, const VCardProperty &p)
{
    Entity &e = firstEntity(card.contact, ENTITY_ORGANIZATION);
    const QStringList parts = card.parts(p);
    if (parts.size() > 0)
        set(e, 1, parts.at(0));
    if (parts.size() > 1)
        set(e, 5, parts.at(1));
}

void mapTitle(CardReading &card, const VCardProperty &p)
{
    set(firstEntity(card.contact, ENTITY_ORGANIZATION), 4, card.text(p));
}

void mapAddress(CardReading &card, const VCardProperty &p)
{
    Entity &e = newEntity(card.contact, ENTITY_POSTAL);
    const QStringList parts = card.parts(p);
    if (parts.size() >= 3) {
        static const int keys[] = {4, 7, 8, 9, 10};
        for (int i = 2; i < parts.size() && i < 7; ++i)
            set(e, keys[i - 2], parts.at(i));
    }
    const QStringList types = typeWords(p);
    set(e, 2, types.contains(QStringLiteral("home")) ? 1 : types.contains(QStringLiteral("work")) ? 2 : 0);
    set(e, 1, formatPostalAddress(e));
}

using Mapper = void (*)(CardReading &card, const VCardProperty &p);

// The mapper of a property name; null for a property this reader leaves out.
Mapper mapperOf(const QString &name)
{
    struct Known
    {
        QLatin1String name;
        Mapper mapper;
    };
    static const Known known[] = {
        {QLatin1String("N"), mapName},
        {QLatin1String("FN"), mapFormattedName},
        {QLatin1String("PHOTO"), mapPhoto},
        {QLatin1String("TEL"), mapPhone},
        {QLatin1String("EMAIL"), mapEmail},
        {QLatin1String("NICKNAME"), mapNickname},
        {QLatin1String("BDAY"), mapBirthday},
        {QLatin1String("X-EVENT"), mapEvent},
        {QLatin1String("CATEGORIES"), mapCategories},
        {QLatin1String("X-IM"), mapIm},
        {QLatin1String("NOTE"), mapNote},
        {QLatin1String("ORG"), mapOrganization},
        {QLatin1String("TITLE"), mapTitle},
        {QLatin1String("X-REL"), mapRelation},
        {QLatin1String("ADR"), mapAddress},
        {QLatin1String("URL"), mapWebsite},
    };
    // Writers differ in letter case (some phones write "tel").
    for (const Known &k : known) {
        if (name.size() == k.name.size() && name.compare(k.name, Qt::CaseInsensitive) == 0)
            return k.mapper;
    }
    return nullptr;
}

} // namespace

VCardImport::VCardImport() = default;

VCardImport::~VCardImport() = default;

void VCardImport::open(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toUtf8().toStdString());
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toUtf8().toStdString());
    file.close();
    // Windows tools write UTF-16 files and put a mark in front of UTF-8 ones.
    bytes = withoutByteOrderMark(bytes);
    cardOffsets = vcardCardOffsets(bytes);
    current = 0;
    // Importing nothing from a file the user chose is a failure, not a success with 0 contacts.
    if (cardOffsets.isEmpty())
        throw std::runtime_error(noCardText().toStdString());
}

QString VCardImport::noCardText()
{
    return QCoreApplication::translate("VCardImport", "IDS_NO_VCARD_IN_FILE");
}

int VCardImport::count()
{
    return int(cardOffsets.size());
}

bool VCardImport::hasNext()
{
    return current < cardOffsets.size();
}

Contact VCardImport::next()
{
    const qsizetype begin = cardOffsets.at(current);
    const qsizetype end = current + 1 < cardOffsets.size() ? cardOffsets.at(current + 1) : bytes.size();
    ++current;
    const auto cards = parseVCards(QByteArray::fromRawData(bytes.constData() + begin, end - begin));
    return cardToContact(cards.value(0));
}

void VCardImport::close()
{
}

Contact VCardImport::cardToContact(const QList<VCardProperty> &card)
{
    CardReading reading;
    reading.version3 = isVersion3(card);
    for (const VCardProperty &p : card) {
        if (const Mapper map = mapperOf(p.name))
            map(reading, p);
    }
    // Company cards and many exports carry the name only in FN.
    Contact &contact = reading.contact;
    if (contact.fullName.isEmpty() && !reading.formattedName.isEmpty()) {
        contact.fullName = reading.formattedName;
        set(firstEntity(contact, ENTITY_NAME), 1, reading.formattedName);
    }
    return contact;
}
