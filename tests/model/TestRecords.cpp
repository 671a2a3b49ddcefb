/*
 * Qt Test cases for the contact record helpers: full-name and postal-address formatting, photo
 * hashing, phone and contact ordering, the type-label tables, the key lists of both combine rules,
 * entity emptiness and equality, the text of date values, event dates in a daylight-saving gap,
 * and bounded quoting of text. Each data-driven case pairs a _data slot, which adds columns and
 * rows, with the slot of the same name, which fetches one row at a time and builds it into an
 * Entity through its values map. The label tables are also read from several threads at once. The
 * daylight-saving case holds a TimeZoneScope for Sao Paulo while it runs.
 */
#include "ContactCombineRule.h"
#include "EntityLabels.h"
#include "TimeZoneScope.h"
#include "QuotedText.h"

#include <QDateTime>
#include <QtConcurrent>
#include <QtTest>

using namespace pim;

namespace {
// Builds an Entity from key and value pairs, turning each Latin-1 key into a QString and leaving
// every other member of Entity at its default.
Entity entity(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    Entity e;
    for (const auto &v : values)
        e.values.insert(QString::fromLatin1(v.first), v.second);
    return e;
}
} // namespace

// Each private slot is one test case, run in declaration order by QTEST_GUILESS_MAIN, and a slot
// ending in _data supplies the rows for the slot of the same name.
class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void defaultEntityHasNoKeys();
    void fullName_data();
    void fullName();
    void postalAddress_data();
    void postalAddress();
    void photoHash();
    void phoneOrder();
    void contactOrder();
    void labelTables();
    void labelTablesFromTwoThreads();
    void ruleKeys_data();
    void ruleKeys();
    void emptiness();
    void equality_data();
    void equality();
    void valueTextOfDates();
    void eventDateInDaylightSavingGap_data();
    void eventDateInDaylightSavingGap();
    void quotedTextIsBounded_data();
    void quotedTextIsBounded();
};

// Other cases rely on this: a missing key reads as an invalid QVariant whose text is empty, so an
// absent field and an empty one print alike.
void TestRecords::defaultEntityHasNoKeys()
{
    const Entity e;
    QVERIFY(e.values.isEmpty());
    QVERIFY(!e.values.value("data1").isValid());
    QCOMPARE(e.values.value("data1").toString(), QString());
    QCOMPARE(e._id, 0);
}

// The rows expect the parts joined by single spaces in the order data5, data2, data4, data3,
// data6, with data7 and data8 left out. For example, the full row gives "Sir John Q. Public Jr.".
void TestRecords::fullName_data()
{
    QTest::addColumn<QVariantMap>("parts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("last only") << QVariantMap{{"data3", "Smith"}} << "Smith";
    QTest::newRow("prefix and last") << QVariantMap{{"data5", "Dr."}, {"data3", "Who"}} << "Dr. Who";
    QTest::newRow("empty") << QVariantMap{} << "";
    QTest::newRow("all parts in order")
        << QVariantMap{{"data5", "Sir"}, {"data2", "John"}, {"data4", "Q."}, {"data3", "Public"},
                       {"data6", "Jr."}, {"data7", "Jon"}, {"data8", "Pub"}}
        << "Sir John Q. Public Jr.";
    // A blank part still gets a space on each side, so "A", " " and "B" give A, three spaces, B.
    // Blanks are trimmed only at the two ends, so a lone blank gives empty text.
    QTest::newRow("space first name kept inside")
        << QVariantMap{{"data5", "A"}, {"data2", " "}, {"data3", "B"}} << "A   B";
    QTest::newRow("space first name trimmed at edge") << QVariantMap{{"data2", " "}} << "";
}

// Only the row's keys go into a fresh Entity, so a key missing from the row is truly absent rather
// than empty.
void TestRecords::fullName()
{
    QFETCH(QVariantMap, parts);
    QFETCH(QString, expected);
    Entity name;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        name.values.insert(it.key(), it.value());
    QCOMPARE(formatFullName(name), expected);
}

// The rows expect up to three lines. The first is data4. The second is data7, then ", ", then
// data8 and data9 joined by a space. The third is data10. For example, "no region" gives
// "Springfield, 62701" as its middle line.
void TestRecords::postalAddress_data()
{
    QTest::addColumn<QVariantMap>("parts");
    QTest::addColumn<QString>("expected");
    const QVariantMap all{{"data4", "1 Main St"}, {"data7", "Springfield"}, {"data8", "IL"},
                          {"data9", "62701"}, {"data10", "USA"}};
    QTest::newRow("all parts") << all << "1 Main St\nSpringfield, IL 62701\nUSA";
    QVariantMap noRegion = all;
    noRegion.remove("data8");
    QTest::newRow("no region") << noRegion << "1 Main St\nSpringfield, 62701\nUSA";
    // A postcode with no street, city or region gives nothing at all, while a street with a
    // postcode keeps only the street.
    QTest::newRow("postcode only") << QVariantMap{{"data9", "62701"}} << "";
    QTest::newRow("street and postcode") << QVariantMap{{"data4", "1 Main St"}, {"data9", "62701"}}
                                         << "1 Main St";
    QTest::newRow("no street") << QVariantMap{{"data7", "Springfield"}, {"data10", "USA"}}
                               << "Springfield\nUSA";
    // With no city, the middle line has no comma and starts with the space that would follow it,
    // giving "x" and then " IL 1".
    QTest::newRow("region without city") << QVariantMap{{"data4", "x"}, {"data8", "IL"}, {"data9", "1"}}
                                         << "x\n IL 1";
    QTest::newRow("city alone has no comma") << QVariantMap{{"data7", "Paris"}} << "Paris";
}

void TestRecords::postalAddress()
{
    QFETCH(QVariantMap, parts);
    QFETCH(QString, expected);
    Entity postal;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        postal.values.insert(it.key(), it.value());
    QCOMPARE(formatPostalAddress(postal), expected);
}

// The hash of no bytes is a fixed text, and an Entity with no data15 hashes the same as empty
// bytes. Only data15 feeds entityPhotoHash, so an extra data4 leaves the hash unchanged. Every
// hash checked here is 24 characters long.
void TestRecords::photoHash()
{
    const QString empty = pim::photoHash(QByteArray());
    QCOMPARE(empty, QStringLiteral("1B2M2Y8AsgTpgAmY7PhCfg=="));
    QCOMPARE(entityPhotoHash(Entity()), empty);
    const Entity a = entity({{"data15", QByteArray("\x89PNG bytes")}});
    const Entity b = entity({{"data15", QByteArray("\x89PNG bytes")}, {"data4", "stale"}});
    QCOMPARE(entityPhotoHash(a), entityPhotoHash(b));
    QCOMPARE(entityPhotoHash(a).size(), 24);
    QVERIFY(entityPhotoHash(a) != empty);
}

// The codes are a mix of strings and ints. The expected order 2, 12, 1, 3, 7 is neither numeric
// nor textual, so the comparator's ranking comes from phonePriority. A type word such as "mobile"
// and an entity with no data2 both rank at 100.
void TestRecords::phoneOrder()
{
    QList<Entity> phones;
    for (const QVariant &code : {QVariant("7"), QVariant(3), QVariant("1"), QVariant("12"), QVariant("2")})
        phones << entity({{"data2", code}});
    std::sort(phones.begin(), phones.end(), phoneLessThan);
    QStringList order;
    for (const Entity &p : phones)
        order << p.values.value("data2").toString();
    QCOMPARE(order, QStringList({"2", "12", "1", "3", "7"}));
    QCOMPARE(phonePriority(entity({{"data2", "mobile"}})), 100);
    QCOMPARE(phonePriority(Entity()), 100);
}

void TestRecords::contactOrder()
{
    // Case is ignored, so "Bob" sorts before "alice". "zed" comes before a name that starts with
    // Ä. Equal names compare false, which keeps the relation strict, as std::sort requires.
    QVERIFY(contactLessThan(Contact(0, {}, "Bob"), Contact(0, {}, "alice")));
    QVERIFY(contactLessThan(Contact(0, {}, "zed"), Contact(0, {}, QString::fromUtf8("Ärger"))));
    QVERIFY(!contactLessThan(Contact(0, {}, "Bob"), Contact(0, {}, "Bob")));
}

// Pins the size and a few entries of each label table. The tables are keyed by type code with
// gaps: the phone table has 20 entries, none for 7, and first key 0. An unknown code such as 99
// reads as empty text. The nickname table holds "Other" under two codes.
void TestRecords::labelTables()
{
    QCOMPARE(phoneTypeLabels().size(), 20);
    QVERIFY(!phoneTypeLabels().contains(7));
    QCOMPARE(phoneTypeLabels().value(17), QStringLiteral("Work Mobile"));
    QCOMPARE(phoneTypeLabels().firstKey(), 0);
    QCOMPARE(imProtocolLabels().value(6), QStringLiteral("Google Talk"));
    QCOMPARE(imProtocolLabels().size(), 12);
    QCOMPARE(eventTypeLabels().keys(), QList<int>({0, 1, 3}));
    QCOMPARE(emailTypeLabels().keys(), QList<int>({0, 1, 2, 4}));
    QCOMPARE(websiteTypeLabels().value(1), QStringLiteral("Home page"));
    QCOMPARE(relationTypeLabels().size(), 15);
    QCOMPARE(relationTypeLabels().value(11), QStringLiteral("Referred by"));
    QCOMPARE(postalTypeLabels().size(), 3);
    QCOMPARE(organizationTypeLabels().size(), 2);
    QCOMPARE(imTypeLabels().value(2), QStringLiteral("Work"));
    QCOMPARE(nicknameTypeLabels().size(), 6);
    QCOMPARE(nicknameTypeLabels().values().count("Other"), 2);
    QCOMPARE(phoneTypeLabels().value(99), QString());
}

void TestRecords::labelTablesFromTwoThreads()
{
    // Many first callers at once must all see the complete tables.
    QList<QFuture<int>> futures;
    // Eight concurrent tasks each make a first read of three tables. Every sum must be 20 + 15 +
    // 12 = 47, so a table seen half-built by one task would show a smaller total.
    for (int i = 0; i < 8; ++i)
        futures << QtConcurrent::run([] {
            return int(phoneTypeLabels().size() + relationTypeLabels().size() + imProtocolLabels().size());
        });
    for (auto &f : futures)
        QCOMPARE(f.result(), 20 + 15 + 12);
}

// Each row holds one rule and one entity type, with comma lists of key numbers for match, merge,
// required and compare, plus the single flag that mergeKeys must report. An empty list means no
// keys, as for the name on both rules and for the unlisted types 0 and 14. List order is checked
// too: the iOS postal merge list is 1, 10, 11, 8, 7, 4, 9, 2, 3.
void TestRecords::ruleKeys_data()
{
    QTest::addColumn<bool>("ios");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("match");
    QTest::addColumn<QString>("merge");
    QTest::addColumn<bool>("single");
    QTest::addColumn<QString>("required");
    QTest::addColumn<QString>("compare");
    QTest::newRow("ios name") << true << int(ENTITY_NAME) << "" << "" << false << "" << "";
    QTest::newRow("local name") << false << int(ENTITY_NAME) << "" << "" << false << "" << "";
    QTest::newRow("ios type 0") << true << 0 << "" << "" << false << "" << "";
    QTest::newRow("local type 14") << false << 14 << "" << "" << false << "" << "";
    QTest::newRow("ios group") << true << int(ENTITY_GROUP) << "" << "" << false << "" << "";
    QTest::newRow("local group") << false << int(ENTITY_GROUP) << "1" << "1,2" << true << "1" << "1";
    QTest::newRow("ios photo") << true << int(ENTITY_PHOTO) << "4" << "4,15" << true << "4" << "4";
    QTest::newRow("ios note") << true << int(ENTITY_NOTE) << "1" << "1" << true << "1" << "1";
    QTest::newRow("local note") << false << int(ENTITY_NOTE) << "1" << "1" << false << "1" << "1";
    QTest::newRow("ios nickname") << true << int(ENTITY_NICKNAME) << "1" << "1,2,3" << true << "1" << "1";
    QTest::newRow("local nickname") << false << int(ENTITY_NICKNAME) << "1" << "1" << true << "1" << "1";
    QTest::newRow("ios event") << true << int(ENTITY_EVENT) << "1,2" << "1,2,3" << false << "1" << "1,2,3";
    QTest::newRow("local event") << false << int(ENTITY_EVENT) << "1" << "1,2,3" << false << "1" << "1,2,3";
    QTest::newRow("ios im") << true << int(ENTITY_IM) << "1,5" << "1,5,2,3" << false << "1" << "1,5,2,3";
    QTest::newRow("local im") << false << int(ENTITY_IM) << "1,5,6" << "1,5,6,2,3" << false << "1" << "1,5,6,2,3";
    QTest::newRow("ios org") << true << int(ENTITY_ORGANIZATION) << "1,5,4" << "1,5,4" << true << "1,5,4" << "1,5,4";
    QTest::newRow("ios relation") << true << int(ENTITY_RELATION) << "1,2" << "1,2,3" << false << "1" << "1,2,3";
    QTest::newRow("local relation") << false << int(ENTITY_RELATION) << "1" << "1,2,3" << false << "1" << "1,2,3";
    QTest::newRow("ios postal") << true << int(ENTITY_POSTAL) << "1" << "1,10,11,8,7,4,9,2,3" << false
                                << "1" << "10,11,8,7,4,9,2,3";
    QTest::newRow("local phone") << false << int(ENTITY_PHONE) << "1" << "1,2,3" << false << "1" << "1,2,3";
    QTest::newRow("local website") << false << int(ENTITY_WEBSITE) << "1" << "1,2,3" << false << "1" << "1,2,3";
}

void TestRecords::ruleKeys()
{
    QFETCH(bool, ios);
    QFETCH(int, type);
    QFETCH(QString, match);
    QFETCH(QString, merge);
    QFETCH(bool, single);
    QFETCH(QString, required);
    QFETCH(QString, compare);
    // Turns "1,5" into data1 and data5. SkipEmptyParts turns an empty string into an empty list,
    // so empty rows compare against no keys.
    auto keys = [](const QString &numbers) {
        QStringList list;
        for (const QString &n : numbers.split(',', Qt::SkipEmptyParts))
            list << "data" + n;
        return list;
    };
    // The rule is held through its base class, so all four lookups go through the
    // AbsContactCombineRule interface. QScopedPointer deletes it when the slot ends.
    QScopedPointer<AbsContactCombineRule> rule(ios ? static_cast<AbsContactCombineRule *>(new IOSContactCombineRule)
                                                   : new LocalDbCombineRule);
    // The flag starts as the opposite of the expected value, so the check after mergeKeys passes
    // only if the call actually writes it.
    bool isSingle = !single;
    QCOMPARE(rule->mergeKeys(type, &isSingle), keys(merge));
    QCOMPARE(isSingle, single);
    QCOMPARE(rule->matchKeys(type), keys(match));
    QCOMPARE(rule->requiredKeys(type), keys(required));
    QCOMPARE(rule->compareKeys(type), keys(compare));
}

// The checks expect only the listed keys to count. A space is content. An empty data1 counts as
// empty even when data2 holds text. An empty key list makes any entity empty.
void TestRecords::emptiness()
{
    const QStringList d1{"data1"};
    QVERIFY(isEntityEmpty(Entity(), d1));
    QVERIFY(!isEntityEmpty(entity({{"data1", " "}}), d1));
    QVERIFY(isEntityEmpty(entity({{"data1", ""}, {"data2", "x"}}), d1));
    QVERIFY(isEntityEmpty(entity({{"data1", "x"}}), {}));
}

// The rows expect values to compare as text. An int or int64 equals its decimal text, and case
// matters. A missing value equals an empty string or empty bytes but not "x". A date-time equals
// its stored text, which has no milliseconds.
void TestRecords::equality_data()
{
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same text") << QVariant("x") << QVariant("x") << true;
    QTest::newRow("case counts") << QVariant("x") << QVariant("X") << false;
    QTest::newRow("number equals its text") << QVariant(5) << QVariant("5") << true;
    QTest::newRow("int64 equals its text") << QVariant(qint64(1234567890123)) << QVariant("1234567890123") << true;
    QTest::newRow("absent equals empty") << QVariant() << QVariant("") << true;
    QTest::newRow("absent differs from text") << QVariant() << QVariant("x") << false;
    QTest::newRow("absent equals empty bytes") << QVariant() << QVariant(QByteArray()) << true;
    QTest::newRow("absent equals absent") << QVariant() << QVariant() << true;
    QTest::newRow("bytes") << QVariant(QByteArray("ab")) << QVariant(QByteArray("ab")) << true;
    QTest::newRow("other bytes") << QVariant(QByteArray("ab")) << QVariant(QByteArray("ac")) << false;
    QTest::newRow("date equals stored text")
        << QVariant(QDateTime(QDate(1980, 5, 17), QTime(0, 0))) << QVariant("1980-05-17T00:00:00") << true;
}

void TestRecords::equality()
{
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(bool, equal);
    // An invalid row value leaves data1 out of the entity altogether, so "absent" means a missing
    // key rather than a stored invalid QVariant.
    Entity ea, eb;
    if (a.isValid())
        ea.values.insert("data1", a);
    if (b.isValid())
        eb.values.insert("data1", b);
    // Both argument orders must give the same answer. With no keys to compare, any two entities
    // are equal.
    QCOMPARE(entitiesEqual(ea, eb, {"data1"}), equal);
    QCOMPARE(entitiesEqual(eb, ea, {"data1"}), equal);
    QVERIFY(entitiesEqual(ea, eb, {}));
}

void TestRecords::valueTextOfDates()
{
    // Qt 6 writes milliseconds in QVariant's text of a date-time; stored events never carry them.
    QCOMPARE(valueText(QDateTime(QDate(1965, 1, 2), QTime(0, 0))), QStringLiteral("1965-01-02T00:00:00"));
    // A plain QDate is written with a midnight time, in the same form as a date-time.
    QCOMPARE(valueText(QDate(1980, 5, 17)), QStringLiteral("1980-05-17T00:00:00"));
    // An invalid date-time gives empty text, which the gap test uses to stand for an invalid
    // result.
    QCOMPARE(valueText(QDateTime()), QString());
    QCOMPARE(valueText(QVariant(42)), QStringLiteral("42"));
}

// In Sao Paulo the clock went from 2018-11-03 23:59:59 to 2018-11-04 01:00: that day has no
// local midnight, and a birthday on it must still be a valid date-time of that day.
void TestRecords::eventDateInDaylightSavingGap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // local text; empty for an invalid result
    // Every time before 01:00 on the gap day moves to 01:00, the first local time that exists that
    // day. Times after the gap and on other days are kept as given.
    QTest::newRow("midnight in the gap") << "2018-11-04T00:00:00" << "2018-11-04T01:00:00";
    QTest::newRow("date alone in the gap") << "2018-11-04" << "2018-11-04T01:00:00";
    QTest::newRow("half past midnight in the gap") << "2018-11-04T00:30:00" << "2018-11-04T01:00:00";
    QTest::newRow("after the gap") << "2018-11-04T10:15:00" << "2018-11-04T10:15:00";
    QTest::newRow("ordinary day") << "2018-11-03T00:00:00" << "2018-11-03T00:00:00";
    // A "Z" time is read as UTC. Sao Paulo was three hours behind UTC just before the gap, so
    // midnight UTC is 21:00 on the previous local day.
    QTest::newRow("with a zone") << "2018-11-04T00:00:00Z" << "2018-11-03T21:00:00";
    // Text with no date, an hour of 25 and empty text all give an invalid result, which the
    // expected column shows as empty text.
    QTest::newRow("no date") << "soon" << "";
    QTest::newRow("bad time") << "2018-11-04T25:00:00" << "";
    QTest::newRow("empty") << "" << "";
}

void TestRecords::eventDateInDaylightSavingGap()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The zone scope lives for the whole slot, so the parse and toLocalTime both run on the Sao
    // Paulo clock.
    const TimeZoneScope zone("America/Sao_Paulo");
    const QDateTime dt = eventDateTimeFromText(text);
    QCOMPARE(dt.isValid(), !expected.isEmpty());
    QCOMPARE(valueText(dt.toLocalTime()), expected);
    // Building an event from the gap day's QDate also lands on 01:00, and an invalid QDate gives
    // an invalid date-time.
    QCOMPARE(valueText(eventDateTime(QDate(2018, 11, 4))), QStringLiteral("2018-11-04T01:00:00"));
    QVERIFY(!eventDateTime(QDate()).isValid());
}

// Text up to the limit comes back whole. Longer text keeps its first limit UTF-16 units and gains
// one ellipsis (U+2026), so 301 x's become 300 x's and the ellipsis, at most limit + 1 units.
void TestRecords::quotedTextIsBounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("quoted");

    const QString ellipsis(QChar(0x2026));
    QTest::newRow("short stays whole") << QStringLiteral("Invalid:1/2") << 300 << QStringLiteral("Invalid:1/2");
    QTest::newRow("exactly the limit") << QString(300, 'x') << 300 << QString(300, 'x');
    QTest::newRow("one over") << QString(301, 'x') << 300 << QString(300, 'x') + ellipsis;
    // A megabyte of input still gives a result bounded by the limit, not by the input size.
    QTest::newRow("a megabyte") << QString(1 << 20, 'y') << 300 << QString(300, 'y') + ellipsis;
    // "😀" is two UTF-16 units: the cut never leaves the first half alone.
    QTest::newRow("surrogate pair at the cut")
        << QStringLiteral("ab😀cd") << 3 << QStringLiteral("ab") + ellipsis;
    QTest::newRow("empty") << QString() << 300 << QString();
}

void TestRecords::quotedTextIsBounded()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, quoted);
    QCOMPARE(quotedText(text, limit), quoted);
}

// QTEST_GUILESS_MAIN builds main() with a non-GUI application object. The .moc include supplies
// the meta-object code for this file's Q_OBJECT class.
QTEST_GUILESS_MAIN(TestRecords)
#include "TestRecords.moc"
