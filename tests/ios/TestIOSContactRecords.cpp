/*
 * Tests the conversion between phone contact records and the local cache in both directions. For
 * reading, JSON record batches are turned into Plist by plistFromJson and fed through one
 * IOSSyncContactHandler into a fresh LocalDb, and the stored Contact and its entity rows are
 * checked. For writing, Plist dictionaries are built with addIOSContactRecord or
 * addIOSEntityRecord and compared as JSON through plistToJson. Records name their kind under
 * kEntityKey, and sub-records point at their owning contacts through a "contact" array of record
 * identifiers. Tests that turn dates into local text run inside inTimeZone, so the machine's own
 * zone does not change the outcome.
 */
#include "EntityLabels.h"
#include "IOSContactRecords.h"
#include "IOSSyncContactHandler.h"
#include "LocalDb.h"
#include "PlistJson.h"
#include "TimeZoneScope.h"

#include <QtTest>

using namespace pim;

namespace {

// The key under which every record names its kind; contactRecord and subRecord set it, and the
// written records are checked for it.
const QString kEntityKey = QStringLiteral("com.apple.syncservices.RecordEntityName");

// A fresh phone cache database.
struct CacheDb
{
    // dir is declared before db, so it is built first and its path exists when db opens the file;
    // on destruction db goes first, then the directory is removed.
    CacheDb() : db(dir.filePath(QStringLiteral("ios.db")), QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule))
    {
        // Every CacheDb starts as a new database in its own temporary directory, so no test sees
        // another test's contacts.
        db.create();
    }
    QTemporaryDir dir;
    LocalDb db;
};

// insert overwrites any kEntityKey already in fields, so the result is always a contact record.
QJsonObject contactRecord(const QJsonObject &fields = QJsonObject())
{
    QJsonObject record = fields;
    record.insert(kEntityKey, QStringLiteral("com.apple.contacts.Contact"));
    return record;
}

// owners lists the record identifiers of the owning contacts, such as "1" or "B", not database
// ids; insert replaces any kind or owner list already in fields.
QJsonObject subRecord(const QString &entityName, const QJsonArray &owners, const QJsonObject &fields = QJsonObject())
{
    QJsonObject record = fields;
    record.insert(kEntityKey, entityName);
    record.insert(QStringLiteral("contact"), owners);
    return record;
}

// A sub-record with a mobile phone number, owned by the single contact whose record identifier is
// owner.
QJsonObject phoneRecord(const QString &owner, const QString &number)
{
    return subRecord(QStringLiteral("com.apple.contacts.Phone Number"), QJsonArray{owner},
                     {{QStringLiteral("value"), number}, {QStringLiteral("type"), QStringLiteral("mobile")}});
}

// Reads the batches through one handler and returns the stored contacts by record identifier.
QMap<QString, QList<Contact>> readBatches(CacheDb &cache, const QList<QJsonValue> &batches)
{
    // One handler reads every batch, so a sub-record in one batch can still reach a contact from
    // another, as subRecordsFindTheirContact needs.
    IOSSyncContactHandler handler(&cache.db);
    for (const QJsonValue &batch : batches)
        handler.handleRecords(plistFromJson(batch, true));
    QMap<QString, QList<Contact>> result;
    // Each listed contact is reloaded through contact(_id), and the reloaded copy is what the
    // tests inspect. Grouping by srcId keeps duplicates, so a record read twice yields a list of
    // two (sameContactTwice).
    for (const Contact &listed : cache.db.contacts(0, QString()))
        result[listed.srcId].append(cache.db.contact(listed._id));
    return result;
}

Contact readOne(CacheDb &cache, const QJsonObject &record)
{
    // The record is read under identifier "1". value(0) gives a default Contact when nothing was
    // stored, which the tests notice through an _id of 0.
    const auto contacts = readBatches(cache, {QJsonObject{{QStringLiteral("1"), record}}});
    return contacts.value(QStringLiteral("1")).value(0);
}

QString value(const Entity &entity, const char *key)
{
    // A missing key gives an empty string, so a comparison with QString() also passes when the key
    // is absent.
    return entity.values.value(QLatin1String(key)).toString();
}

Entity entity(const QVariantMap &values, qint64 id = 0, const QString &srcId = QString())
{
    // By default the id is 0 and srcId is empty. An entity with no srcId is written under a
    // temporary key built from its id (entityRecordIdentifiers).
    Entity e(id, srcId);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        e.values.insert(it.key(), it.value());
    return e;
}

QJsonObject written(const Plist &records)
{
    // A batch that is not a dictionary converts to an empty object.
    return plistToJson(records).toObject();
}

QJsonObject writeEntity(int type, const Entity &e, const QString &contactRecordId = QStringLiteral("25"))
{
    Plist records = Plist::newDict(true);
    // The negated entity id is passed as the temporary id. With id 7, no srcId and the default
    // owner "25", the key comes out as "<property code>/25/-7", e.g. "3/25/-7" for a phone.
    addIOSEntityRecord(records, contactRecordId, type, -e._id, e);
    return written(records);
}

QJsonObject writeContact(const Contact &contact)
{
    Plist records = Plist::newDict(true);
    // A contact with no srcId goes out under "-" plus its id, e.g. "-12"; a contact with srcId "5"
    // goes out under "5".
    addIOSContactRecord(records, contact);
    return written(records);
}

// Runs the body with the computer's zone set to tz.
template<typename F>
void inTimeZone(const char *tz, F body)
{
    // zone lives until body returns, so all reading and writing of dates inside body sees tz.
    const TimeZoneScope zone(tz);
    body();
}

} // namespace

// Slots with a _data partner run once per row added there, taking their inputs through QFETCH.
class TestIOSContactRecords : public QObject
{
    Q_OBJECT

private slots:
    // Reading.
    void readsContactRecord();
    void contactRecordPartsMakeRows_data();
    void contactRecordPartsMakeRows();
    void typeWordsBothWays_data();
    void typeWordsBothWays();
    void serviceWordsBothWays_data();
    void serviceWordsBothWays();
    void unknownWordsLeaveCodeUnset_data();
    void unknownWordsLeaveCodeUnset();
    void readsStreetAddress();
    void readsDates();
    void birthdayInLocalTime();
    void writesBirthdayInDaylightSavingGap();
    void subRecordsFindTheirContact_data();
    void subRecordsFindTheirContact();
    void sameContactTwice();
    void skipsWhatIsNoRecord();
    void remapKeys_data();
    void remapKeys();

    // Writing.
    void writesNewContactUnderTemporaryId();
    void writesContactRecord();
    void writesOnlyFirstOfSingleEntities();
    void writesLastValidBirthday();
    void entityRecords_data();
    void entityRecords();
    void entityRecordIdentifiers();
    void laterRecordReplacesEarlier();
};

// Checks every contact-record field at once: the full name joins title, first, middle, last and
// suffix with spaces, and non-ASCII text and the image must come through unchanged.
void TestIOSContactRecords::readsContactRecord()
{
    CacheDb cache;
    // 10 header bytes plus 5000 filler bytes give 5010 bytes, which must survive base64 and the
    // database exactly.
    const QByteArray image = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(5000, '\x7f');
    const Contact c = readOne(cache, contactRecord({{QStringLiteral("first name"), QStringLiteral("Ann 😀")},
                                                    {QStringLiteral("middle name"), QStringLiteral("B.")},
                                                    {QStringLiteral("last name"), QStringLiteral("Lee")},
                                                    {QStringLiteral("title"), QStringLiteral("Dr.")},
                                                    {QStringLiteral("suffix"), QStringLiteral("Jr.")},
                                                    {QStringLiteral("first name yomi"), QStringLiteral("アン")},
                                                    {QStringLiteral("last name yomi"), QStringLiteral("リー")},
                                                    {QStringLiteral("display as company"), QStringLiteral("company")},
                                                    {QStringLiteral("notes"), QStringLiteral("line 1\nline 2")},
                                                    {QStringLiteral("image"), QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(image.toBase64())}}}}));
    QCOMPARE(c.fullName, QStringLiteral("Dr. Ann 😀 B. Lee Jr."));
    QCOMPARE(c.srcId, QStringLiteral("1"));
    // The name row holds the full name, first, last, middle, title, suffix, first yomi and last
    // yomi in data1 to data8, and carries the contact's record identifier as its srcId.
    const Entity name = c.entities.value(ENTITY_NAME).value(0);
    QCOMPARE(value(name, "data1"), c.fullName);
    QCOMPARE(value(name, "data2"), QStringLiteral("Ann 😀"));
    QCOMPARE(value(name, "data3"), QStringLiteral("Lee"));
    QCOMPARE(value(name, "data4"), QStringLiteral("B."));
    QCOMPARE(value(name, "data5"), QStringLiteral("Dr."));
    QCOMPARE(value(name, "data6"), QStringLiteral("Jr."));
    QCOMPARE(value(name, "data7"), QStringLiteral("アン"));
    QCOMPARE(value(name, "data8"), QStringLiteral("リー"));
    QCOMPARE(name.srcId, QStringLiteral("1"));
    QCOMPARE(c.entities.value(ENTITY_PHOTO).value(0).values.value(QStringLiteral("data15")).toByteArray(), image);
    // The photo row's data4 must equal what entityPhotoHash gives for that same stored row.
    QCOMPARE(value(c.entities.value(ENTITY_PHOTO).value(0), "data4"), entityPhotoHash(c.entities.value(ENTITY_PHOTO).value(0)));
    QCOMPARE(value(c.entities.value(ENTITY_NOTE).value(0), "data1"), QStringLiteral("line 1\nline 2"));
    // "display as company" set to "company" still makes no organisation row, and absent nickname
    // and birthday fields make no rows either.
    QVERIFY(!c.entities.contains(ENTITY_ORGANIZATION));
    QVERIFY(!c.entities.contains(ENTITY_NICKNAME));
    QVERIFY(!c.entities.contains(ENTITY_EVENT));
}

void TestIOSContactRecords::contactRecordPartsMakeRows_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("expected"); // empty: no row of the type

    // A lone company name or a lone department is enough to make the organisation row; data2 is
    // "1" either way, and the missing parts are stored as empty strings.
    QTest::newRow("company only")
        << QJsonObject{{QStringLiteral("company name"), QStringLiteral("Acme")}} << int(ENTITY_ORGANIZATION)
        << QVariantMap{{"data1", "Acme"}, {"data2", "1"}, {"data4", ""}, {"data5", ""}};
    QTest::newRow("department only")
        << QJsonObject{{QStringLiteral("department"), QStringLiteral("R&D")}} << int(ENTITY_ORGANIZATION)
        << QVariantMap{{"data1", ""}, {"data2", "1"}, {"data5", "R&D"}};
    // A job title alone also makes the row; only its data4 is checked.
    QTest::newRow("job title")
        << QJsonObject{{QStringLiteral("job title"), QStringLiteral("Boss")}} << int(ENTITY_ORGANIZATION)
        << QVariantMap{{"data4", "Boss"}};
    QTest::newRow("no organisation") << QJsonObject() << int(ENTITY_ORGANIZATION) << QVariantMap();
    // A nickname that is present but empty still makes a row, with an empty value; an absent one
    // makes none.
    QTest::newRow("empty nickname")
        << QJsonObject{{QStringLiteral("nickname"), QString()}} << int(ENTITY_NICKNAME)
        << QVariantMap{{"data1", ""}, {"data2", "1"}};
    QTest::newRow("no nickname") << QJsonObject() << int(ENTITY_NICKNAME) << QVariantMap();
    QTest::newRow("empty notes")
        << QJsonObject{{QStringLiteral("notes"), QString()}} << int(ENTITY_NOTE) << QVariantMap{{"data1", ""}};
    // A birthday given as plain text instead of a $date still makes an event row with code 3, but
    // its date text is empty.
    QTest::newRow("birthday that is no date")
        << QJsonObject{{QStringLiteral("birthday"), QStringLiteral("1980-01-01")}} << int(ENTITY_EVENT)
        << QVariantMap{{"data1", ""}, {"data2", "3"}};
}

void TestIOSContactRecords::contactRecordPartsMakeRows()
{
    QFETCH(QJsonObject, fields);
    QFETCH(int, type);
    QFETCH(QVariantMap, expected);
    CacheDb cache;
    const Contact c = readOne(cache, contactRecord(fields));
    // Whatever the fields, the record must be stored and must get exactly one name row, even with
    // no name fields at all.
    QVERIFY(c._id != 0);
    QCOMPARE(c.entities.value(ENTITY_NAME).size(), 1);
    const QList<Entity> rows = c.entities.value(type);
    if (expected.isEmpty()) {
        QVERIFY(rows.isEmpty());
        return;
    }
    QCOMPARE(rows.size(), 1);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(value(rows.first(), qPrintable(it.key())), it.value().toString());
    // None of the rows carries a first name, so fullName is checked to be empty in every case.
    if (!fields.contains(QStringLiteral("first name")))
        QCOMPARE(c.fullName, QString());
}

// Pairs each sub-record kind's type word with its numeric code; typeWordsBothWays checks each pair
// reading and writing. "other" is code 0 in every kind, and for URLs "home page" and "home" are
// different codes, 1 and 4.
void TestIOSContactRecords::typeWordsBothWays_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("entityName");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("code");

    const QString phone = QStringLiteral("com.apple.contacts.Phone Number");
    const QString email = QStringLiteral("com.apple.contacts.Email Address");
    const QString street = QStringLiteral("com.apple.contacts.Street Address");
    const QString url = QStringLiteral("com.apple.contacts.URL");
    const QString im = QStringLiteral("com.apple.contacts.IM");
    const QString date = QStringLiteral("com.apple.contacts.Date");
    const QString related = QStringLiteral("com.apple.contacts.Related Name");
    const struct
    {
        int type;
        QString entityName;
        const char *word;
        int code;
    } rows[] = {
        {ENTITY_PHONE, phone, "home", 1}, {ENTITY_PHONE, phone, "mobile", 2}, {ENTITY_PHONE, phone, "work", 3},
        {ENTITY_PHONE, phone, "work fax", 4}, {ENTITY_PHONE, phone, "home fax", 5}, {ENTITY_PHONE, phone, "pager", 6},
        {ENTITY_PHONE, phone, "main", 12}, {ENTITY_PHONE, phone, "other", 0},
        {ENTITY_EMAIL, email, "home", 1}, {ENTITY_EMAIL, email, "work", 2}, {ENTITY_EMAIL, email, "other", 0},
        {ENTITY_POSTAL, street, "home", 1}, {ENTITY_POSTAL, street, "work", 2}, {ENTITY_POSTAL, street, "other", 0},
        {ENTITY_WEBSITE, url, "home page", 1}, {ENTITY_WEBSITE, url, "home", 4}, {ENTITY_WEBSITE, url, "work", 5},
        {ENTITY_WEBSITE, url, "other", 0},
        {ENTITY_IM, im, "home", 1}, {ENTITY_IM, im, "work", 2}, {ENTITY_IM, im, "other", 0},
        {ENTITY_EVENT, date, "anniversary", 1}, {ENTITY_EVENT, date, "other", 0},
        {ENTITY_RELATION, related, "assistant", 1}, {ENTITY_RELATION, related, "brother", 2},
        {ENTITY_RELATION, related, "child", 3}, {ENTITY_RELATION, related, "father", 5},
        {ENTITY_RELATION, related, "friend", 6}, {ENTITY_RELATION, related, "manager", 7},
        {ENTITY_RELATION, related, "mother", 8}, {ENTITY_RELATION, related, "parent", 9},
        {ENTITY_RELATION, related, "partner", 10}, {ENTITY_RELATION, related, "sister", 13},
        {ENTITY_RELATION, related, "spouse", 14}, {ENTITY_RELATION, related, "other", 0},
    };
    for (const auto &row : rows) {
        // Each row is named after the last dot-separated part of the entity name plus the word,
        // e.g. "Phone Number work fax".
        QTest::addRow("%s %s", qPrintable(row.entityName.section(QLatin1Char('.'), -1)), row.word)
            << row.type << row.entityName << QString::fromLatin1(row.word) << row.code;
    }
}

void TestIOSContactRecords::typeWordsBothWays()
{
    QFETCH(int, type);
    QFETCH(QString, entityName);
    QFETCH(QString, word);
    QFETCH(int, code);

    // Reading: the word gives the code.
    CacheDb cache;
    // Each kind gets content in the field its records carry: dates a $date value, IM a user,
    // street addresses a street, and the rest a plain value.
    const QJsonObject valueField = type == ENTITY_EVENT
        ? QJsonObject{{QStringLiteral("value"), QJsonObject{{QStringLiteral("$date"), QStringLiteral("2010-06-01T00:00:00Z")}}}}
        : type == ENTITY_IM ? QJsonObject{{QStringLiteral("user"), QStringLiteral("ann")}}
        : type == ENTITY_POSTAL ? QJsonObject{{QStringLiteral("street"), QStringLiteral("1 Main St")}}
                                : QJsonObject{{QStringLiteral("value"), QStringLiteral("x")}};
    QJsonObject sub = subRecord(entityName, QJsonArray{QStringLiteral("1")}, valueField);
    sub.insert(QStringLiteral("type"), word);
    // Contact "1" and sub-record "2" arrive in one batch, and the sub-record names "1" as its
    // owner.
    const auto contacts = readBatches(cache, {QJsonObject{{QStringLiteral("1"), contactRecord()}, {QStringLiteral("2"), sub}}});
    const QList<Entity> rows = contacts.value(QStringLiteral("1")).value(0).entities.value(type);
    QCOMPARE(rows.size(), 1);
    // A read row holds the code in data2 and no custom label in data3, and its srcId is the
    // sub-record's identifier, "2".
    QCOMPARE(value(rows.first(), "data2"), QString::number(code));
    QCOMPARE(value(rows.first(), "data3"), QString());
    QCOMPARE(rows.first().srcId, QStringLiteral("2"));

    // Writing: the code gives the word, whatever else the entity holds.
    Entity e = rows.first();
    // With srcId cleared and _id 7, the writer emits one record under a new temporary key; it must
    // carry the word and no label.
    e.srcId.clear();
    e._id = 7;
    const QJsonObject out = writeEntity(type, e);
    QCOMPARE(out.size(), 1);
    const QJsonObject record = out.begin().value().toObject();
    QCOMPARE(record.value(kEntityKey).toString(), entityName);
    QCOMPARE(record.value(QStringLiteral("type")).toString(), word);
    QVERIFY(!record.contains(QStringLiteral("label")));
}

// Instant-messaging service words and their protocol codes. Code 9 is missing from the table, and
// entityRecords checks that it writes no service.
void TestIOSContactRecords::serviceWordsBothWays_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("code");
    const struct
    {
        const char *word;
        int code;
    } rows[] = {{"aim", 1}, {"msn", 2}, {"yahoo", 3}, {"skype", 4}, {"qq", 5}, {"googletalk", 6},
                {"icq", 7}, {"jabber", 8}, {"gadugadu", 10}, {"facebook", 11}};
    for (const auto &row : rows)
        QTest::newRow(row.word) << QString::fromLatin1(row.word) << row.code;
}

void TestIOSContactRecords::serviceWordsBothWays()
{
    QFETCH(QString, word);
    QFETCH(int, code);
    CacheDb cache;
    const QJsonObject sub = subRecord(QStringLiteral("com.apple.contacts.IM"), QJsonArray{QStringLiteral("1")},
                                      {{QStringLiteral("user"), QStringLiteral("ann")}, {QStringLiteral("service"), word}});
    const auto contacts = readBatches(cache, {QJsonObject{{QStringLiteral("1"), contactRecord()}, {QStringLiteral("2"), sub}}});
    const Entity im = contacts.value(QStringLiteral("1")).value(0).entities.value(ENTITY_IM).value(0);
    // The read row keeps the service code in data5 and no custom protocol name in data6.
    QCOMPARE(value(im, "data5"), QString::number(code));
    QCOMPARE(value(im, "data6"), QString());

    // On writing, the code in data5 wins over the custom name in data6. Id 3 with no srcId gives
    // the key "13/25/-3", 13 being the IM property code.
    const QJsonObject out = writeEntity(ENTITY_IM, entity({{"data1", "ann"}, {"data5", code}, {"data6", "custom"}}, 3));
    const QJsonObject record = out.value(QStringLiteral("13/25/-3")).toObject();
    QCOMPARE(record.value(QStringLiteral("service")).toString(), word);
    QCOMPARE(record.value(QStringLiteral("user")).toString(), QStringLiteral("ann"));
}

void TestIOSContactRecords::unknownWordsLeaveCodeUnset_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("data2");
    QTest::addColumn<QString>("data3");
    QTest::addColumn<QString>("data5");

    // Type words are matched exactly: "mobile" gives 2, but "Mobile" with a capital leaves data2
    // empty, as a missing type does. "other" with a label gives code 0 and puts the label in
    // data3, and an unknown IM service leaves data5 empty.
    QTest::newRow("mobile") << QJsonObject{{QStringLiteral("type"), QStringLiteral("mobile")}} << "2" << "" << "";
    QTest::newRow("capital Mobile") << QJsonObject{{QStringLiteral("type"), QStringLiteral("Mobile")}} << "" << "" << "";
    QTest::newRow("no type") << QJsonObject() << "" << "" << "";
    QTest::newRow("custom label")
        << QJsonObject{{QStringLiteral("type"), QStringLiteral("other")}, {QStringLiteral("label"), QStringLiteral("Car")}}
        << "0" << "Car" << "";
    QTest::newRow("IM service irc")
        << QJsonObject{{QStringLiteral("service"), QStringLiteral("irc")}} << "" << "" << "";
}

void TestIOSContactRecords::unknownWordsLeaveCodeUnset()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QString, data2);
    QFETCH(QString, data3);
    QFETCH(QString, data5);
    // Rows that carry a service are IM records with the handle under user; the others are phone
    // records with the number under value.
    const bool im = fields.contains(QStringLiteral("service"));
    QJsonObject all = fields;
    all.insert(im ? QStringLiteral("user") : QStringLiteral("value"), QStringLiteral("555"));
    CacheDb cache;
    const QJsonObject sub = subRecord(im ? QStringLiteral("com.apple.contacts.IM") : QStringLiteral("com.apple.contacts.Phone Number"),
                                      QJsonArray{QStringLiteral("1")}, all);
    const auto contacts = readBatches(cache, {QJsonObject{{QStringLiteral("1"), contactRecord()}, {QStringLiteral("2"), sub}}});
    const Entity e = contacts.value(QStringLiteral("1")).value(0).entities.value(im ? ENTITY_IM : ENTITY_PHONE).value(0);
    QCOMPARE(value(e, "data1"), QStringLiteral("555"));
    QCOMPARE(value(e, "data2"), data2);
    QCOMPARE(value(e, "data3"), data3);
    if (im)
        QCOMPARE(value(e, "data5"), data5);
}

// The type "work" becomes code 2. The parts go to data4 and data7 to data11, and data1 holds them
// formatted: street, then "city, state postal code", then country, one per line.
void TestIOSContactRecords::readsStreetAddress()
{
    CacheDb cache;
    const QJsonObject sub = subRecord(QStringLiteral("com.apple.contacts.Street Address"), QJsonArray{QStringLiteral("1")},
                                      {{QStringLiteral("street"), QStringLiteral("1 Main St")},
                                       {QStringLiteral("city"), QStringLiteral("Springfield")},
                                       {QStringLiteral("state"), QStringLiteral("IL")},
                                       {QStringLiteral("postal code"), QStringLiteral("627")},
                                       {QStringLiteral("country"), QStringLiteral("USA")},
                                       {QStringLiteral("country code"), QStringLiteral("us")},
                                       {QStringLiteral("type"), QStringLiteral("work")}});
    const auto contacts = readBatches(cache, {QJsonObject{{QStringLiteral("1"), contactRecord()}, {QStringLiteral("2"), sub}}});
    const Entity e = contacts.value(QStringLiteral("1")).value(0).entities.value(ENTITY_POSTAL).value(0);
    QCOMPARE(value(e, "data1"), QStringLiteral("1 Main St\nSpringfield, IL 627\nUSA"));
    QCOMPARE(value(e, "data2"), QStringLiteral("2"));
    QCOMPARE(value(e, "data4"), QStringLiteral("1 Main St"));
    QCOMPARE(value(e, "data7"), QStringLiteral("Springfield"));
    QCOMPARE(value(e, "data8"), QStringLiteral("IL"));
    QCOMPARE(value(e, "data9"), QStringLiteral("627"));
    QCOMPARE(value(e, "data10"), QStringLiteral("USA"));
    QCOMPARE(value(e, "data11"), QStringLiteral("us"));

    // And back: formatted text is not carried, parts are.
    const QJsonObject out = writeEntity(ENTITY_POSTAL, entity({{"data1", "ignored"}, {"data2", 2}, {"data4", "1 Main St"},
                                                               {"data7", "Springfield"}, {"data8", "IL"}, {"data9", "627"},
                                                               {"data10", "USA"}, {"data11", "us"}, {"data5", "x"}}, 9));
    QCOMPARE(out.value(QStringLiteral("5/25/-9")).toObject(),
             subRecord(QStringLiteral("com.apple.contacts.Street Address"), QJsonArray{QStringLiteral("25")},
                       {{QStringLiteral("street"), QStringLiteral("1 Main St")},
                        {QStringLiteral("city"), QStringLiteral("Springfield")},
                        {QStringLiteral("state"), QStringLiteral("IL")},
                        {QStringLiteral("postal code"), QStringLiteral("627")},
                        {QStringLiteral("country"), QStringLiteral("USA")},
                        {QStringLiteral("country code"), QStringLiteral("us")},
                        {QStringLiteral("type"), QStringLiteral("work")}}));
}

void TestIOSContactRecords::readsDates()
{
    CacheDb cache;
    // Three event sources arrive in one batch: the contact's birthday, a labelled Date sub-record,
    // and a Date sub-record whose value is text, not a $date.
    const QJsonObject dated = subRecord(QStringLiteral("com.apple.contacts.Date"), QJsonArray{QStringLiteral("1")},
                                        {{QStringLiteral("value"), QJsonObject{{QStringLiteral("$date"), QStringLiteral("1960-05-01T00:00:00Z")}}},
                                         {QStringLiteral("label"), QStringLiteral("Wedding")}});
    const QJsonObject notDate = subRecord(QStringLiteral("com.apple.contacts.Date"), QJsonArray{QStringLiteral("1")},
                                          {{QStringLiteral("value"), QStringLiteral("1960-05-01")}, {QStringLiteral("type"), QStringLiteral("anniversary")}});
    QMap<QString, QList<Contact>> contacts;
    // In UTC the stored local text equals the UTC instant, so midnight stays 00:00:00.
    inTimeZone("UTC", [&] {
        contacts = readBatches(cache, {QJsonObject{{QStringLiteral("1"), contactRecord({{QStringLiteral("birthday"),
                                                                                         QJsonObject{{QStringLiteral("$date"), QStringLiteral("1920-05-01T00:00:00Z")}}}})},
                                                   {QStringLiteral("2"), dated},
                                                   {QStringLiteral("3"), notDate}}});
    });
    const QList<Entity> events = contacts.value(QStringLiteral("1")).value(0).entities.value(ENTITY_EVENT);
    QCOMPARE(events.size(), 3);
    QMap<QString, Entity> bySrc;
    for (const Entity &e : events)
        bySrc.insert(e.srcId, e);
    // The birthday row keeps the contact's srcId "1" with code 3. The text-valued date leaves
    // data1 empty, yet "anniversary" still gives code 1.
    QCOMPARE(value(bySrc.value("1"), "data1"), QStringLiteral("1920-05-01T00:00:00"));
    QCOMPARE(value(bySrc.value("1"), "data2"), QStringLiteral("3"));
    QCOMPARE(value(bySrc.value("2"), "data1"), QStringLiteral("1960-05-01T00:00:00"));
    QCOMPARE(value(bySrc.value("2"), "data3"), QStringLiteral("Wedding"));
    QCOMPARE(value(bySrc.value("3"), "data1"), QString());
    QCOMPARE(value(bySrc.value("3"), "data2"), QStringLiteral("1"));
}

void TestIOSContactRecords::birthdayInLocalTime()
{
    inTimeZone("Asia/Shanghai", [] {
        CacheDb cache;
        const Contact c = readOne(cache, contactRecord({{QStringLiteral("birthday"),
                                                         QJsonObject{{QStringLiteral("$date"), QStringLiteral("2001-01-01T00:00:00Z")}}}}));
        const Entity birthday = c.entities.value(ENTITY_EVENT).value(0);
        // Midnight UTC comes back as 08:00, eight hours ahead in Shanghai, so data1 holds local
        // time with no zone.
        QCOMPARE(value(birthday, "data1"), QStringLiteral("2001-01-01T08:00:00"));

        // Written back, the local text denotes the same instant.
        Contact back = c;
        const QJsonObject out = writeContact(back);
        QCOMPARE(out.value(QStringLiteral("1")).toObject().value(QStringLiteral("birthday")),
                 QJsonValue(QJsonObject{{QStringLiteral("$date"), QStringLiteral("2001-01-01T00:00:00Z")}}));
    });
}

void TestIOSContactRecords::subRecordsFindTheirContact_data()
{
    // Each row lists batches that are read through one handler; rowsOf12 is how many phone rows
    // contact "12" must end up with.
    QTest::addColumn<QJsonArray>("batches");
    QTest::addColumn<QStringList>("phonesOfB"); // src ids of B's phone rows
    QTest::addColumn<int>("rowsOf12");

    const QJsonObject b = contactRecord({{QStringLiteral("first name"), QStringLiteral("B")}});
    // The usual order: the contact comes in one batch and its phone in a later one.
    QTest::newRow("contact in an earlier batch")
        << QJsonArray{QJsonObject{{QStringLiteral("B"), b}}, QJsonObject{{QStringLiteral("C"), phoneRecord("B", "1")}}}
        << QStringList{"C"} << 0;
    // Mend: key order puts A before B, and a sub-record may come a batch before its contact.
    QTest::newRow("sub-record before its contact in key order")
        << QJsonArray{QJsonObject{{QStringLiteral("A"), phoneRecord("B", "1")}, {QStringLiteral("B"), b},
                                  {QStringLiteral("C"), phoneRecord("B", "2")}}}
        << QStringList{"A", "C"} << 0;
    // The phone "A" arrives in a batch where its owner "B" is still unknown, and must still end up
    // on B once B is read.
    QTest::newRow("sub-record a batch before its contact")
        << QJsonArray{QJsonObject{{QStringLiteral("A"), phoneRecord("B", "1")}}, QJsonObject{{QStringLiteral("B"), b}}}
        << QStringList{"A"} << 0;
    // The owner "99" never appears, yet the phone still lands on "12".
    QTest::newRow("one known, one unknown owner")
        << QJsonArray{QJsonObject{{QStringLiteral("12"), contactRecord()},
                                  {QStringLiteral("5"), subRecord(QStringLiteral("com.apple.contacts.Phone Number"),
                                                                  QJsonArray{"12", "99"}, {{QStringLiteral("value"), QStringLiteral("1")}})}}}
        << QStringList() << 1;
    // With two known owners, "12" gets one phone row, and the first phone row of "14" also has
    // srcId "5".
    QTest::newRow("two known owners")
        << QJsonArray{QJsonObject{{QStringLiteral("12"), contactRecord()}, {QStringLiteral("14"), contactRecord()},
                                  {QStringLiteral("5"), subRecord(QStringLiteral("com.apple.contacts.Phone Number"),
                                                                  QJsonArray{"12", "14"}, {{QStringLiteral("value"), QStringLiteral("1")}})}}}
        << QStringList() << 1;
}

void TestIOSContactRecords::subRecordsFindTheirContact()
{
    QFETCH(QJsonArray, batches);
    QFETCH(QStringList, phonesOfB);
    QFETCH(int, rowsOf12);
    CacheDb cache;
    const auto contacts = readBatches(cache, QList<QJsonValue>(batches.begin(), batches.end()));
    QStringList srcIds;
    // Contact "B" is absent from the last two rows, so its list of phones is empty there, matching
    // their empty phonesOfB.
    for (const Entity &e : contacts.value(QStringLiteral("B")).value(0).entities.value(ENTITY_PHONE))
        srcIds << e.srcId;
    srcIds.sort();
    QCOMPARE(srcIds, phonesOfB);
    // The checks for "12" and "14" run only in the rows that hold those contacts.
    if (contacts.contains(QStringLiteral("12"))) {
        QCOMPARE(contacts.value(QStringLiteral("12")).value(0).entities.value(ENTITY_PHONE).size(), rowsOf12);
        if (contacts.contains(QStringLiteral("14")))
            QCOMPARE(contacts.value(QStringLiteral("14")).value(0).entities.value(ENTITY_PHONE).value(0).srcId, QStringLiteral("5"));
    }
}

void TestIOSContactRecords::sameContactTwice()
{
    CacheDb cache;
    // Record "12" is read twice and stored twice; the phone in the third batch must go to the
    // contact with the larger _id, taken here as the later one.
    const auto contacts = readBatches(cache, {QJsonObject{{QStringLiteral("12"), contactRecord()}},
                                              QJsonObject{{QStringLiteral("12"), contactRecord()}},
                                              QJsonObject{{QStringLiteral("20"), phoneRecord("12", "1")}}});
    const QList<Contact> twelve = contacts.value(QStringLiteral("12"));
    QCOMPARE(twelve.size(), 2);
    const Contact &second = twelve[0]._id > twelve[1]._id ? twelve[0] : twelve[1];
    const Contact &first = twelve[0]._id > twelve[1]._id ? twelve[1] : twelve[0];
    QCOMPARE(second.entities.value(ENTITY_PHONE).size(), 1);
    QVERIFY(!first.entities.contains(ENTITY_PHONE));
}

void TestIOSContactRecords::skipsWhatIsNoRecord()
{
    CacheDb cache;
    // A string batch, an array batch, a record that is only a string, a group record and a record
    // that names no kind are all passed over, and only contact "3" is stored. Sub-record "4"
    // carries no value.
    const auto contacts = readBatches(
        cache, {QJsonValue(QStringLiteral("a string")), QJsonArray{contactRecord()},
                QJsonObject{{QStringLiteral("1"), QStringLiteral("___EmptyParameterString___")},
                            {QStringLiteral("2"), QJsonObject{{kEntityKey, QStringLiteral("com.apple.contacts.Group")}}},
                            {QStringLiteral("3"), contactRecord()},
                            {QStringLiteral("4"), subRecord(QStringLiteral("com.apple.contacts.Phone Number"), QJsonArray{"3"})},
                            {QStringLiteral("5"), QJsonObject{{QStringLiteral("contact"), QJsonArray{"3"}}}}}});
    QCOMPARE(contacts.keys(), QStringList{QStringLiteral("3")});
    // A sub-record with no value is stored like any other.
    QCOMPARE(value(contacts.value(QStringLiteral("3")).value(0).entities.value(ENTITY_PHONE).value(0), "data1"), QString());
}

void TestIOSContactRecords::remapKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("contactId");
    QTest::addColumn<qint64>("entityId");
    // A temporary contact key is "-<id>" from the very start of the key, and a temporary
    // sub-record key is "<code>/<digits>/-<id>". Anything else, such as the phone's own numeric
    // identifiers, gives 0 from both functions.
    QTest::newRow("new contact") << "-12" << qint64(12) << qint64(0);
    QTest::newRow("new sub-record") << "3/25/-7" << qint64(0) << qint64(7);
    QTest::newRow("middle part not digits") << "3/A25/-7" << qint64(0) << qint64(0);
    QTest::newRow("phone's own id") << "1234" << qint64(0) << qint64(0);
    QTest::newRow("contact pattern is anchored") << "x-12" << qint64(0) << qint64(0);
}

void TestIOSContactRecords::remapKeys()
{
    QFETCH(QString, key);
    QFETCH(qint64, contactId);
    QFETCH(qint64, entityId);
    QCOMPARE(iosrecords::newContactIdOf(key), contactId);
    QCOMPARE(iosrecords::newEntityIdOf(key), entityId);
}

void TestIOSContactRecords::writesNewContactUnderTemporaryId()
{
    // With no srcId the contact goes out as "-12", from which newContactIdOf recovers 12. With no
    // entities, only the kind and "display as company" "person" are written; the name given to the
    // constructor is not.
    const QJsonObject out = writeContact(Contact(12, QString(), QStringLiteral("Nobody")));
    QCOMPARE(out, (QJsonObject{{QStringLiteral("-12"), QJsonObject{{kEntityKey, QStringLiteral("com.apple.contacts.Contact")},
                                                                   {QStringLiteral("display as company"), QStringLiteral("person")}}}}));
    QCOMPARE(iosrecords::newContactIdOf(out.begin().key()), qint64(12));
}

void TestIOSContactRecords::writesContactRecord()
{
    Contact c(3, QStringLiteral("5"), QStringLiteral("Ann Lee"));
    // Only first and last name come from the name row: data1 "Full" and the empty data4 are not
    // written.
    c.entities[ENTITY_NAME] << entity({{"data1", "Full"}, {"data2", "Ann"}, {"data3", "Lee"}, {"data4", ""}});
    // data6, data7 and data9 of the organisation row are dropped, and so is the photo's data4. The
    // group and phone rows add nothing to this batch, so "5" is the only key.
    c.entities[ENTITY_ORGANIZATION] << entity({{"data1", "Acme"}, {"data2", 1}, {"data4", "Boss"}, {"data5", "R&D"},
                                               {"data6", "x"}, {"data7", "y"}, {"data9", "z"}});
    c.entities[ENTITY_NOTE] << entity({{"data1", "note 😀"}});
    c.entities[ENTITY_PHOTO] << entity({{"data15", QByteArray("\x89PNG\0\1", 6)}, {"data4", "digest"}});
    c.entities[ENTITY_GROUP] << entity({{"data1", "4"}});
    c.entities[ENTITY_PHONE] << entity({{"data1", "123"}});
    const QJsonObject out = writeContact(c);
    QCOMPARE(out.keys(), QStringList{QStringLiteral("5")});
    QCOMPARE(out.value(QStringLiteral("5")).toObject(),
             (QJsonObject{{kEntityKey, QStringLiteral("com.apple.contacts.Contact")},
                          {QStringLiteral("display as company"), QStringLiteral("person")},
                          {QStringLiteral("first name"), QStringLiteral("Ann")},
                          {QStringLiteral("last name"), QStringLiteral("Lee")},
                          {QStringLiteral("company name"), QStringLiteral("Acme")},
                          {QStringLiteral("department"), QStringLiteral("R&D")},
                          {QStringLiteral("job title"), QStringLiteral("Boss")},
                          {QStringLiteral("notes"), QStringLiteral("note 😀")},
                          {QStringLiteral("image"), QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(QByteArray("\x89PNG\0\1", 6).toBase64())}}}}));
}

void TestIOSContactRecords::writesOnlyFirstOfSingleEntities()
{
    Contact c(1, QString(), QString());
    // For a single-valued field only the first row counts: "Annie" beats "Nan", and once the first
    // row is emptied no nickname is written even though "Nan" remains.
    c.entities[ENTITY_NICKNAME] << entity({{"data1", "Annie"}}) << entity({{"data1", "Nan"}});
    QCOMPARE(writeContact(c).value(QStringLiteral("-1")).toObject().value(QStringLiteral("nickname")).toString(), QStringLiteral("Annie"));
    c.entities[ENTITY_NICKNAME].first().values[QStringLiteral("data1")] = QString();
    QVERIFY(!writeContact(c).value(QStringLiteral("-1")).toObject().contains(QStringLiteral("nickname")));
    c.entities[ENTITY_NICKNAME].clear();
    // A note made only of a space is still written, unchanged.
    c.entities[ENTITY_NOTE] << entity({{"data1", " "}});
    QCOMPARE(writeContact(c).value(QStringLiteral("-1")).toObject().value(QStringLiteral("notes")).toString(), QStringLiteral(" "));
}

// 2018-11-04 has no local midnight in Sao Paulo (the clock went from 23:59 to 01:00, UTC-2):
// the birthday is written, at the first moment of that day.
void TestIOSContactRecords::writesBirthdayInDaylightSavingGap()
{
    inTimeZone("America/Sao_Paulo", [] {
        Contact c(1, QString(), QString());
        // Code 3 marks a birthday. The expected 03:00Z is 01:00 local time at UTC-2.
        c.entities[ENTITY_EVENT] << entity({{"data1", "2018-11-04T00:00:00"}, {"data2", 3}});
        QCOMPARE(writeContact(c).value(QStringLiteral("-1")).toObject().value(QStringLiteral("birthday")),
                 QJsonValue(QJsonObject{{QStringLiteral("$date"), QStringLiteral("2018-11-04T03:00:00Z")}}));
    });
}

void TestIOSContactRecords::writesLastValidBirthday()
{
    inTimeZone("UTC", [] {
        Contact c(1, QString(), QString());
        // Code 3 counts whether it is the number 3 or the string "3". A birthday that does not
        // parse writes nothing.
        c.entities[ENTITY_EVENT] << entity({{"data1", "not a date"}, {"data2", 3}});
        QVERIFY(!writeContact(c).value(QStringLiteral("-1")).toObject().contains(QStringLiteral("birthday")));
        // Among several birthdays the last one that parses wins, 1950-07-02. The code-1 row is not
        // a birthday, and the trailing "garbage" row does not parse.
        c.entities[ENTITY_EVENT] << entity({{"data1", "1920-05-01T00:00:00"}, {"data2", 3}})
                                 << entity({{"data1", "2010-01-01T00:00:00"}, {"data2", 1}})
                                 << entity({{"data1", "1950-07-02T00:00:00"}, {"data2", "3"}})
                                 << entity({{"data1", "garbage"}, {"data2", 3}});
        QCOMPARE(writeContact(c).value(QStringLiteral("-1")).toObject().value(QStringLiteral("birthday")),
                 QJsonValue(QJsonObject{{QStringLiteral("$date"), QStringLiteral("1950-07-02T00:00:00Z")}}));
    });
}

void TestIOSContactRecords::entityRecords_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QJsonObject>("expected"); // the record's items besides entity name and contact; empty: none

    // Lets rows write their expected items inline as key and value pairs.
    const auto rec = [](std::initializer_list<QPair<QString, QJsonValue>> items) {
        QJsonObject o;
        for (const auto &item : items)
            o.insert(item.first, item.second);
        return o;
    };
    // A phone with no number in data1 writes no record.
    QTest::newRow("phone without number") << int(ENTITY_PHONE) << QVariantMap{{"data2", 2}} << QJsonObject();
    // A code that is not in the word table writes "other". A custom label in data3 is written as
    // "label" with type "other", even when data2 holds a known code such as 2.
    QTest::newRow("phone with code outside the table")
        << int(ENTITY_PHONE) << QVariantMap{{"data1", "1"}, {"data2", 17}}
        << rec({{"value", "1"}, {"type", "other"}});
    QTest::newRow("phone with custom label")
        << int(ENTITY_PHONE) << QVariantMap{{"data1", "1"}, {"data2", 2}, {"data3", "Car"}}
        << rec({{"value", "1"}, {"label", "Car"}, {"type", "other"}});
    // Codes missing from the e-mail and website tables (4 and 6) also write "other".
    QTest::newRow("e-mail code 4") << int(ENTITY_EMAIL) << QVariantMap{{"data1", "a@b"}, {"data2", 4}}
                                   << rec({{"value", "a@b"}, {"type", "other"}});
    QTest::newRow("website 6") << int(ENTITY_WEBSITE) << QVariantMap{{"data1", "u"}, {"data2", 6}}
                               << rec({{"value", "u"}, {"type", "other"}});
    QTest::newRow("relation") << int(ENTITY_RELATION) << QVariantMap{{"data1", "Bo"}, {"data2", 14}}
                              << rec({{"value", "Bo"}, {"type", "spouse"}});
    // Protocol 9 has no service word, so no service is written, and data6 is not written either.
    // With no data2 the type falls back to "other".
    QTest::newRow("IM protocol 9") << int(ENTITY_IM) << QVariantMap{{"data1", "u"}, {"data5", 9}, {"data6", "x"}}
                                   << rec({{"user", "u"}, {"type", "other"}});
    // Protocol 0 writes no service, while data2 1 gives the type "home".
    QTest::newRow("IM custom protocol") << int(ENTITY_IM) << QVariantMap{{"data1", "u"}, {"data2", 1}, {"data5", 0}}
                                        << rec({{"user", "u"}, {"type", "home"}});
    // An IM without a handle, a postal entity with only a country code, and one with only a postal
    // code write no record at all; a street alone is enough.
    QTest::newRow("IM without handle") << int(ENTITY_IM) << QVariantMap{{"data5", 4}} << QJsonObject();
    QTest::newRow("postal country code only") << int(ENTITY_POSTAL) << QVariantMap{{"data11", "us"}} << QJsonObject();
    QTest::newRow("postal code only") << int(ENTITY_POSTAL) << QVariantMap{{"data9", "627"}} << QJsonObject();
    QTest::newRow("postal street only") << int(ENTITY_POSTAL) << QVariantMap{{"data4", "1 Main St"}}
                                        << rec({{"street", "1 Main St"}, {"type", "other"}});
    // An unlabelled birthday (code 3) goes into the contact record, so it writes no sub-record.
    // With a label it becomes a Date sub-record of type "other".
    QTest::newRow("plain birthday") << int(ENTITY_EVENT) << QVariantMap{{"data1", "1980-02-03T00:00:00"}, {"data2", 3}}
                                    << QJsonObject();
    QTest::newRow("birthday with label")
        << int(ENTITY_EVENT) << QVariantMap{{"data1", "1980-02-03T00:00:00"}, {"data2", 3}, {"data3", "Name day"}}
        << rec({{"value", QJsonObject{{"$date", "1980-02-03T00:00:00Z"}}}, {"label", "Name day"}, {"type", "other"}});
    // A date that does not parse writes nothing.
    QTest::newRow("date that does not parse") << int(ENTITY_EVENT) << QVariantMap{{"data1", "soon"}, {"data2", 1}}
                                              << QJsonObject();
    // Group, name and the unknown type 0 make no entity record.
    QTest::newRow("group") << int(ENTITY_GROUP) << QVariantMap{{"data1", "1"}} << QJsonObject();
    QTest::newRow("name") << int(ENTITY_NAME) << QVariantMap{{"data1", "x"}, {"data2", "x"}} << QJsonObject();
    QTest::newRow("type 0") << 0 << QVariantMap{{"data1", "x"}} << QJsonObject();
}

void TestIOSContactRecords::entityRecords()
{
    QFETCH(int, type);
    QFETCH(QVariantMap, values);
    QFETCH(QJsonObject, expected);
    QJsonObject out;
    // Id 7 with no srcId gives the key "<property code>/25/-7". UTC makes the birthday text equal
    // the written instant.
    inTimeZone("UTC", [&] { out = writeEntity(type, entity(values, 7)); });
    if (expected.isEmpty()) {
        QCOMPARE(out, QJsonObject());
        return;
    }
    const QString id = QStringLiteral("%1/25/-7").arg(iosrecords::propertyCodeOf(type));
    QCOMPARE(out.keys(), QStringList{id});
    // Every row expects the entity name and owner "25", so they are added here and the rows list
    // only their own items.
    expected.insert(kEntityKey, iosrecords::entityNameOf(type));
    expected.insert(QStringLiteral("contact"), QJsonArray{QStringLiteral("25")});
    QCOMPARE(out.value(id).toObject(), expected);
}

void TestIOSContactRecords::entityRecordIdentifiers()
{
    const QJsonObject fresh = writeEntity(ENTITY_PHONE, entity({{"data1", "1"}}, 7));
    QCOMPARE(fresh.keys(), QStringList{QStringLiteral("3/25/-7")});
    QCOMPARE(iosrecords::newEntityIdOf(fresh.begin().key()), qint64(7));

    // A known srcId "880" is used as the key as it stands, and the owner is the given contact
    // identifier "44".
    const QJsonObject known = writeEntity(ENTITY_PHONE, entity({{"data1", "1"}}, 7, QStringLiteral("880")), QStringLiteral("44"));
    QCOMPARE(known.keys(), QStringList{QStringLiteral("880")});
    QCOMPARE(known.value(QStringLiteral("880")).toObject().value(QStringLiteral("contact")), QJsonValue(QJsonArray{QStringLiteral("44")}));

    // A birthday read from the contact record carries the contact's own identifier; as a Date
    // sub-record it is new on the phone and must not go out under (and replace) the contact.
    QJsonObject fromContact;
    inTimeZone("UTC", [&] {
        fromContact = writeEntity(ENTITY_EVENT, entity({{"data1", "1980-02-03T00:00:00"}, {"data2", 1}}, 9, QStringLiteral("44")),
                                  QStringLiteral("44"));
    });
    // The srcId "44" equals the contact's identifier, so the entity is written under a new key,
    // with property code 12, instead of under "44".
    QCOMPARE(fromContact.keys(), QStringList{QStringLiteral("12/44/-9")});
    QCOMPARE(iosrecords::newEntityIdOf(fromContact.begin().key()), qint64(9));
}

void TestIOSContactRecords::laterRecordReplacesEarlier()
{
    Plist records = Plist::newDict(true);
    addIOSEntityRecord(records, QStringLiteral("25"), ENTITY_PHONE, -7, entity({{"data1", "first"}}, 7));
    // Both calls use the same key, so the dictionary keeps one entry, holding the later value.
    addIOSEntityRecord(records, QStringLiteral("25"), ENTITY_PHONE, -7, entity({{"data1", "second"}}, 7));
    QCOMPARE(records.dictSize(), 1);
    QCOMPARE(written(records).value(QStringLiteral("3/25/-7")).toObject().value(QStringLiteral("value")).toString(),
             QStringLiteral("second"));
    // A batch that is no dictionary receives nothing.
    Plist notBatch = Plist::newArray(true);
    addIOSContactRecord(notBatch, Contact(1, QString(), QString()));
    QCOMPARE(notBatch.arraySize(), 0);
}

QTEST_GUILESS_MAIN(TestIOSContactRecords)
#include "TestIOSContactRecords.moc"
