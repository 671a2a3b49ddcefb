/*
 * Qt Test suite that checks how LocalDb::importContact merges an incoming Contact into what a
 * fixture database already holds. It covers when rows are left alone, updated or inserted, which
 * names and nameless contacts match, and how a failed import is rolled back. Each test builds a
 * LocalDbFixture, optionally with the iOS or local combine rule, and stores data directly or
 * through an earlier import. It then imports a source contact and compares three things: the
 * returned map of written entities keyed by type, the out contact and the contact read back from
 * the database. Tests that wrap imports call beginTransaction first and end with
 * endTransaction(true) to commit or false to roll back.
 */
#include "EntityLabels.h"
#include "LocalDbFixture.h"

#include <QtTest>

using namespace pim;

// Each private slot is one test; a slot ending in _data supplies rows that the slot of the same
// name reads with QFETCH.
class TestMerge : public QObject
{
    Q_OBJECT
private slots:
    void mergeTable_data();
    void mergeTable();
    void nameMatching_data();
    void nameMatching();
    void newContactTakesFirstNameOnly();
    void newContactWithoutNameEntity();
    void secondMergeWritesNothing();
    void reimportWritesNoRow();
    void namelessContacts_data();
    void namelessContacts();
    void emptyGroupNameMakesNoGroup();
    void manyCardsOfOneName();
    void sameNumberTwiceInOneContact();
    void groupsByRule();
    void photoReplacedInPlace();
    void reimportedBirthdayMerges();
    void failureRollsBackEverything();
};

namespace {
using Values = QVariantMap;

// Runs the query and collects the column aliased "v" from every result row as text, so each query
// passed here must name its result column v.
QStringList rows(LocalDb &db, const char *sql)
{
    QStringList result;
    Sqlite3Cursor c = db.db.queryThrow(Sqlite3Sql(sql));
    while (c.moveNext())
        result << c.getText("v");
    return result;
}

// Builds an Entity from a map of column names such as data1 to values, through the fixture.
Entity make(const Values &values)
{
    return LocalDbFixture::entity(values);
}

// Stores one contact "Ann" with one entity of the type, returns its id.
qint64 storeAnn(LocalDb &db, int type, const Values &stored, qint64 *entityId)
{
    Contact c = LocalDbFixture::named("Ann");
    db.insertContact(c);
    // The name entity is inserted with its own insertEntity call after insertContact, so the
    // stored contact has a name row as well as its contact row.
    Entity n = c.entities.value(ENTITY_NAME).first();
    db.insertEntity(c._id, ENTITY_NAME, n);
    *entityId = 0;
    // With an empty map no entity of the type is stored and *entityId stays 0; mergeTable compares
    // the written id against it.
    if (!stored.isEmpty()) {
        Entity e = make(stored);
        db.insertEntity(c._id, type, e);
        *entityId = e._id;
    }
    return c._id;
}
} // namespace

void TestMerge::mergeTable_data()
{
    QTest::addColumn<bool>("ios");
    QTest::addColumn<int>("type");
    QTest::addColumn<Values>("stored");
    QTest::addColumn<Values>("incoming");
    QTest::addColumn<QString>("action"); // none, update, insert
    QTest::addColumn<Values>("expected"); // values of the row afterwards (subset)

    // Base phone row: data1 is the number, data2 the type code, data3 an empty label.
    const Values phone{{"data1", "555"}, {"data2", "2"}, {"data3", ""}};
    // Each of the following rows runs once under the local rule and once under the iOS rule; the
    // "local " or "ios " prefix keeps the row names unique.
    for (bool ios : {false, true}) {
        const QString r = ios ? "ios " : "local ";
        // Starts a row and pushes the ios column, so the pushes that follow begin at the type
        // column.
        auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(r + name)) << ios; };
        row("phone same values") << int(ENTITY_PHONE) << phone << phone << "none" << phone;
        row("phone other type updates") << int(ENTITY_PHONE) << phone << Values{{"data1", "555"}, {"data2", "3"}}
                                        << "update" << Values{{"data1", "555"}, {"data2", "3"}, {"data3", ""}};
        // An empty incoming type code counts as no change, so the stored type "2" stays and
        // nothing is written.
        row("phone empty code keeps stored") << int(ENTITY_PHONE) << phone << Values{{"data1", "555"}, {"data2", ""}}
                                             << "none" << phone;
        row("phone absent label equals empty") << int(ENTITY_PHONE) << phone << Values{{"data1", "555"}, {"data2", "2"}}
                                               << "none" << phone;
        row("phone without number skipped") << int(ENTITY_PHONE) << Values{} << Values{{"data1", ""}, {"data2", "2"}}
                                            << "none" << Values{};
        row("organization empty skipped") << int(ENTITY_ORGANIZATION) << Values{}
                                          << Values{{"data1", ""}, {"data2", "1"}, {"data3", "work"}} << "none" << Values{};
        // data2 is given as the int 1, while the expected value is the text "1"; mergeTable
        // compares non-byte values as strings, so both agree.
        row("phone other number inserts") << int(ENTITY_PHONE) << phone << Values{{"data1", "777"}, {"data2", 1}}
                                          << "insert" << Values{{"data1", "777"}, {"data2", "1"}};
        row("email matched by address") << int(ENTITY_EMAIL) << Values{{"data1", "a@x"}, {"data3", "old"}}
                                        << Values{{"data1", "a@x"}, {"data3", "new"}} << "update"
                                        << Values{{"data1", "a@x"}, {"data3", "new"}};
        row("website new") << int(ENTITY_WEBSITE) << Values{} << Values{{"data1", "http://x"}} << "insert"
                           << Values{{"data1", "http://x"}, {"data2", ""}};
        // The expected row also carries data4 = photoHash("new"), so replacing the bytes must
        // rewrite the hash too.
        row("photo differing bytes replaces") << int(ENTITY_PHOTO) << Values{{"data15", QByteArray("old")}}
                                              << Values{{"data15", QByteArray("new")}} << "update"
                                              << Values{{"data15", QByteArray("new")}, {"data4", photoHash("new")}};
        // Under both rules one organization row is kept per contact: the other name updates it,
        // data2 stays at the stored "1", and data3 ends empty although the incoming row carried
        // "lbl".
        row("organization single") << int(ENTITY_ORGANIZATION) << Values{{"data1", "Acme"}, {"data2", "1"}}
                                   << Values{{"data1", "Other"}, {"data4", "CEO"}, {"data3", "lbl"}} << "update"
                                   << Values{{"data1", "Other"}, {"data4", "CEO"}, {"data2", "1"}, {"data3", ""}};
        // The rows match on data4 although data10 differs; the update then adds data10.
        row("postal matched by formatted address")
            << int(ENTITY_POSTAL) << Values{{"data1", "1 Main"}, {"data4", "1 Main"}}
            << Values{{"data1", "1 Main"}, {"data4", "1 Main"}, {"data10", "USA"}} << "update"
            << Values{{"data1", "1 Main"}, {"data10", "USA"}};
        // Type 14 has no named constant in this file; under both rules the row expects nothing
        // written and no row stored.
        row("unknown type never merged") << 14 << Values{} << Values{{"data1", "x"}} << "none" << Values{};
    }
    // Where the rules differ.
    QTest::newRow("ios note single replaces") << true << int(ENTITY_NOTE) << Values{{"data1", "a"}}
                                              << Values{{"data1", "b"}} << "update" << Values{{"data1", "b"}};
    // The local rule keeps a second note row, while the iOS row above replaces the single note.
    QTest::newRow("local note added") << false << int(ENTITY_NOTE) << Values{{"data1", "a"}}
                                      << Values{{"data1", "b"}} << "insert" << Values{{"data1", "b"}};
    // Same date with another data2 type: iOS inserts a second event, while the local rule below
    // updates the stored one.
    QTest::newRow("ios event other type inserts") << true << int(ENTITY_EVENT)
        << Values{{"data1", "1980-05-17T00:00:00"}, {"data2", "3"}}
        << Values{{"data1", "1980-05-17T00:00:00"}, {"data2", "1"}} << "insert"
        << Values{{"data1", "1980-05-17T00:00:00"}, {"data2", "1"}};
    QTest::newRow("local event same date updates type") << false << int(ENTITY_EVENT)
        << Values{{"data1", "1980-05-17T00:00:00"}, {"data2", "3"}}
        << Values{{"data1", "1980-05-17T00:00:00"}, {"data2", "1"}} << "update"
        << Values{{"data1", "1980-05-17T00:00:00"}, {"data2", "1"}};
    QTest::newRow("ios nickname takes label") << true << int(ENTITY_NICKNAME) << Values{{"data1", "Al"}}
        << Values{{"data1", "Al"}, {"data3", "short"}} << "update" << Values{{"data1", "Al"}, {"data3", "short"}};
    QTest::newRow("local nickname ignores label") << false << int(ENTITY_NICKNAME) << Values{{"data1", "Al"}}
        << Values{{"data1", "Al"}, {"data3", "short"}} << "none" << Values{{"data1", "Al"}, {"data3", ""}};
    // The iOS rule stores data6 empty and keeps data5 as the text "8".
    QTest::newRow("ios im without custom protocol") << true << int(ENTITY_IM) << Values{}
        << Values{{"data1", "h"}, {"data5", 8}, {"data6", "Matrix"}} << "insert"
        << Values{{"data1", "h"}, {"data5", "8"}, {"data6", ""}};
    // The local rule keys IM rows on data6 as well, so "Signal" next to a stored "Matrix" becomes
    // a new row.
    QTest::newRow("local im keyed on custom protocol") << false << int(ENTITY_IM)
        << Values{{"data1", "h"}, {"data5", "0"}, {"data6", "Matrix"}}
        << Values{{"data1", "h"}, {"data5", "0"}, {"data6", "Signal"}} << "insert"
        << Values{{"data1", "h"}, {"data6", "Signal"}};
    QTest::newRow("ios relation other type inserts") << true << int(ENTITY_RELATION)
        << Values{{"data1", "Bo"}, {"data2", "2"}} << Values{{"data1", "Bo"}, {"data2", "13"}} << "insert"
        << Values{{"data1", "Bo"}, {"data2", "13"}};
    // An incoming row without data6 equals a stored empty data6, and the int 3 equals the stored
    // text "3", so nothing is written.
    QTest::newRow("local im absent custom protocol equals empty") << false << int(ENTITY_IM)
        << Values{{"data1", "h"}, {"data5", "3"}, {"data6", ""}, {"data2", "1"}} << Values{{"data1", "h"}, {"data5", 3}}
        << "none" << Values{{"data1", "h"}, {"data6", ""}};
    QTest::newRow("local relation same name updates") << false << int(ENTITY_RELATION)
        << Values{{"data1", "Bo"}, {"data2", "2"}} << Values{{"data1", "Bo"}, {"data2", "13"}} << "update"
        << Values{{"data1", "Bo"}, {"data2", "13"}};
}

// Stores "Ann" with an optional entity, imports a second "Ann" carrying the incoming entity, then
// checks the action and the row values against the table.
void TestMerge::mergeTable()
{
    QFETCH(bool, ios);
    QFETCH(int, type);
    QFETCH(Values, stored);
    QFETCH(Values, incoming);
    QFETCH(QString, action);
    QFETCH(Values, expected);

    // The static_cast gives both branches of the conditional one pointer type,
    // AbsContactCombineRule*.
    LocalDbFixture f(ios ? static_cast<AbsContactCombineRule *>(new IOSContactCombineRule) : new LocalDbCombineRule);
    qint64 storedId = 0;
    const qint64 contactId = storeAnn(f.db, type, stored, &storedId);

    // The source has the stored contact's name, so every row of the table expects a merge into
    // contactId.
    Contact src = LocalDbFixture::named("Ann");
    src.entities[type].append(make(incoming));
    Contact out;
    bool merged = false;
    f.db.beginTransaction();
    const QMap<int, QList<Entity>> written = f.db.importContact(src, out, &merged);
    f.db.endTransaction(true);

    QVERIFY(merged);
    QCOMPARE(out._id, contactId);
    QVERIFY(!written.contains(ENTITY_NAME)); // names are never merged
    const QList<Entity> rows = f.db.contact(contactId).entities.value(type);
    if (action == "none") {
        QVERIFY(written.isEmpty());
        // For "none" the count stays as stored: 0 rows when stored was empty, otherwise 1.
        QCOMPARE(rows.size(), stored.isEmpty() ? 0 : 1);
    } else {
        QCOMPARE(written.value(type).size(), 1);
        const Entity w = written.value(type).first();
        QVERIFY(w._id > 0);
        // Example: stored phone plus an "insert" action gives 1 + 1 = 2 rows; an "update" keeps 1.
        QCOMPARE(rows.size(), (stored.isEmpty() ? 0 : 1) + (action == "insert" ? 1 : 0));
        if (action == "update")
            QCOMPARE(w._id, storedId);
        else
            QVERIFY(w._id != storedId);
    }
    if (!expected.isEmpty()) {
        // An inserted row is taken as the last row of the type; in every other case the first row
        // is checked.
        const Entity row = action == "insert" ? rows.last() : rows.first();
        // Byte arrays are compared as they are; every other expected value is turned into text,
        // because stored values read back as text.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(row.values.value(it.key()), it.value().metaType().id() == QMetaType::QByteArray
                                                     ? it.value() : QVariant(it.value().toString()));
    }
    // out mirrors the stored rows of the contact.
    QCOMPARE(out.entities.value(type).size(), rows.size());
}

// The rows show that names match without regard to ASCII case only, that _ and % match only
// themselves, and that two empty names never match.
void TestMerge::nameMatching_data()
{
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("incomingName");
    QTest::addColumn<bool>("merges");
    QTest::newRow("ASCII case") << "Bob" << "bob" << true;
    QTest::newRow("non-ASCII case") << QString::fromUtf8("Ölaf") << QString::fromUtf8("ölaf") << false;
    QTest::newRow("underscore is a letter") << "AxB" << "A_B" << false;
    QTest::newRow("percent is a letter") << "Bobby" << "Bob%" << false;
    QTest::newRow("same with underscore") << "A_B" << "a_b" << true;
    QTest::newRow("empty names never merge") << "" << "" << false;
}

void TestMerge::nameMatching()
{
    QFETCH(QString, storedName);
    QFETCH(QString, incomingName);
    // merged starts as the opposite of the expectation, so the compare only passes if
    // importContact set it.
    QFETCH(bool, merges);
    LocalDbFixture f;
    Contact stored(0, {}, storedName);
    f.db.insertContact(stored);
    Contact src(0, "phone-id", incomingName);
    // The phone entity gives the import a row to write.
    src.entities[ENTITY_PHONE].append(make({{"data1", "1"}}));
    Contact out;
    bool merged = !merges;
    f.db.importContact(src, out, &merged);
    QCOMPARE(merged, merges);
    QCOMPARE(out._id == stored._id, merges);
    // The source's srcId "phone-id" does not reach the out contact.
    QVERIFY(out.srcId.isEmpty());
}

// A new contact keeps only the first of two name entities, and its source ids are not stored.
void TestMerge::newContactTakesFirstNameOnly()
{
    LocalDbFixture f;
    Contact src = LocalDbFixture::named("Ann");
    src.srcId = "from-phone";
    src.entities[ENTITY_NAME].first().srcId = "name-src";
    src.entities[ENTITY_NAME].append(make({{"data1", "Second"}}));
    Contact out;
    bool merged = true;
    const auto written = f.db.importContact(src, out, &merged);
    QVERIFY(!merged);
    QCOMPARE(written.value(ENTITY_NAME).size(), 1);
    const Contact back = f.db.contact(out._id);
    QCOMPARE(back.fullName, QStringLiteral("Ann"));
    QVERIFY(back.srcId.isEmpty());
    QCOMPARE(back.entities.value(ENTITY_NAME).size(), 1);
    QVERIFY(back.entities.value(ENTITY_NAME).first().srcId.isEmpty());
}

// A contact with no name entity is still created under the fullName given to its constructor, and
// no name row is reported as written.
void TestMerge::newContactWithoutNameEntity()
{
    LocalDbFixture f;
    Contact src(0, {}, "Acme Inc.");
    src.entities[ENTITY_ORGANIZATION].append(make({{"data1", "Acme Inc."}}));
    Contact out;
    bool merged = true;
    const auto written = f.db.importContact(src, out, &merged);
    QVERIFY(!merged);
    QVERIFY(!written.contains(ENTITY_NAME));
    QCOMPARE(f.db.contact(out._id).fullName, QStringLiteral("Acme Inc."));
}

// Importing the same card twice must write nothing on the second pass and must not create a second
// contact.
void TestMerge::secondMergeWritesNothing()
{
    LocalDbFixture f;
    Contact src = LocalDbFixture::named("Ann");
    src.entities[ENTITY_PHONE] << make({{"data1", "1"}, {"data2", "2"}, {"data3", ""}})
                               << make({{"data1", "2"}, {"data2", 3}, {"data3", ""}});
    src.entities[ENTITY_EMAIL] << make({{"data1", "a@x"}, {"data2", "1"}, {"data3", ""}});
    src.entities[ENTITY_NOTE] << make({{"data1", "note"}});
    Contact out;
    bool merged;
    // The size is 4 because the written map counts types, not rows: name, phone, email and note,
    // although there are two phones.
    QCOMPARE(f.db.importContact(src, out, &merged).size(), 4);
    Contact again;
    // The second import returns an empty map, reports a merge and reuses the first contact's id.
    QVERIFY(f.db.importContact(src, again, &merged).isEmpty());
    QVERIFY(merged);
    QCOMPARE(again._id, out._id);
    QCOMPARE(f.db.contacts(0, QString()).size(), 1);
}

void TestMerge::reimportWritesNoRow()
{
    // Importers leave out what a card does not say; the rows hold empty text for it.
    LocalDbFixture f;
    Contact src = LocalDbFixture::named("Jane Doe");
    src.entities[ENTITY_IM] << make({{"data1", "jane.doe"}, {"data5", 3}});
    src.entities[ENTITY_PHONE] << make({{"data1", "555"}});
    src.entities[ENTITY_POSTAL] << make({{"data1", "1 Main"}, {"data4", "1 Main"}, {"data7", "Springfield"}});
    src.entities[ENTITY_ORGANIZATION] << make({{"data1", "Acme"}});
    src.entities[ENTITY_GROUP] << make({{"data2", "Friends"}});
    f.db.beginTransaction();
    Contact out;
    bool merged;
    f.db.importContact(src, out, &merged);
    // total_changes() counts the rows changed on the connection so far; an equal count before and
    // after the loop proves the three reimports changed no row.
    auto changes = [&] { return rows(f.db, "select total_changes() as v").value(0).toInt(); };
    const int before = changes();
    for (int i = 0; i < 3; ++i) {
        Contact again;
        QVERIFY(f.db.importContact(src, again, &merged).isEmpty());
        QVERIFY(merged);
    }
    QCOMPARE(changes(), before);
    f.db.endTransaction(true);
    const Contact back = f.db.contact(out._id);
    // Each type still has exactly one row after the reimports.
    for (int type : {ENTITY_IM, ENTITY_PHONE, ENTITY_POSTAL, ENTITY_ORGANIZATION, ENTITY_GROUP})
        QCOMPARE(back.entities.value(type).size(), 1);
}

// Each entry maps an entity type, written as a decimal string, to the data1 of one entity of that
// type.
void TestMerge::namelessContacts_data()
{
    QTest::addColumn<Values>("stored");   // entities of the stored nameless contact, type -> data1
    QTest::addColumn<Values>("incoming"); // entities of the incoming nameless contact
    QTest::addColumn<bool>("merges");
    // The types are turned into strings because QVariantMap keys are strings; nameless turns them
    // back with toInt.
    const QString org = QString::number(ENTITY_ORGANIZATION);
    const QString mail = QString::number(ENTITY_EMAIL);
    const QString tel = QString::number(ENTITY_PHONE);
    QTest::newRow("same organization, other case") << Values{{org, "Acme Inc."}} << Values{{org, "ACME inc."}, {tel, "1"}} << true;
    QTest::newRow("other organization") << Values{{org, "Acme Inc."}} << Values{{org, "Umbrella"}} << false;
    QTest::newRow("same first e-mail") << Values{{mail, "a@x"}} << Values{{mail, "a@x"}, {tel, "2"}} << true;
    QTest::newRow("other e-mail") << Values{{mail, "a@x"}} << Values{{mail, "b@x"}} << false;
    QTest::newRow("same first phone") << Values{{tel, "555"}} << Values{{tel, "555"}} << true;
    // Same phone, but the stored contact also has an organization, so the incoming contact is not
    // recognised as the same one.
    QTest::newRow("same phone, stored has organization") << Values{{org, "Acme"}, {tel, "555"}} << Values{{tel, "555"}} << false;
    QTest::newRow("nothing to recognise") << Values{} << Values{} << false;
}

void TestMerge::namelessContacts()
{
    QFETCH(Values, stored);
    QFETCH(Values, incoming);
    QFETCH(bool, merges);
    // These cases use the iOS rule only.
    LocalDbFixture f(new IOSContactCombineRule);
    auto nameless = [](const Values &values) {
        Contact c(0, {}, "");
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            c.entities[it.key().toInt()] << make({{"data1", it.value()}});
        return c;
    };
    // A named contact with the same rows is never the match.
    Contact named = nameless(stored);
    named.fullName = "Someone";
    Contact out;
    bool merged;
    f.db.importContact(named, out, &merged);
    // The nameless stored contact is imported after the named one, and its id is the one a match
    // must reuse.
    f.db.importContact(nameless(stored), out, &merged);
    const qint64 storedId = out._id;
    Contact second;
    f.db.importContact(nameless(incoming), second, &merged);
    QCOMPARE(merged, merges);
    QCOMPARE(second._id == storedId, merges);
    // Count example: the named and the nameless stored contacts make 2; a contact that does not
    // merge adds a third.
    QCOMPARE(rows(f.db, "select count(*) as v from contact"), QStringList{merges ? "2" : "3"});
    if (merges) {
        // The second transfer of the same card writes nothing more.
        Contact third;
        QVERIFY(f.db.importContact(nameless(incoming), third, &merged).isEmpty());
        QCOMPARE(third._id, storedId);
    }
}

// A group entity whose data2 name is empty creates no group and no group row for the contact.
void TestMerge::emptyGroupNameMakesNoGroup()
{
    LocalDbFixture f;
    Contact src = LocalDbFixture::named("Ann");
    src.entities[ENTITY_GROUP] << make({{"data2", ""}});
    Contact out;
    bool merged;
    QVERIFY(!f.db.importContact(src, out, &merged).contains(ENTITY_GROUP));
    QVERIFY(f.db.groups().isEmpty());
    QVERIFY(f.db.contact(out._id).entities.value(ENTITY_GROUP).isEmpty());
}

void TestMerge::manyCardsOfOneName()
{
    // Cards of one name merge one after another into the same contact inside one transaction;
    // each must see the rows the ones before it wrote, also after the stored contact changed
    // outside the merge.
    LocalDbFixture f;
    f.db.beginTransaction();
    Contact out;
    bool merged;
    // Fifty cards carry phone numbers i % 20, so 20 distinct numbers, and always the same note, so
    // a single note row.
    for (int i = 0; i < 50; ++i) {
        Contact src = LocalDbFixture::named("Ann");
        src.entities[ENTITY_PHONE] << make({{"data1", QString::number(i % 20)}, {"data2", "2"}});
        src.entities[ENTITY_NOTE] << make({{"data1", "same note"}});
        out = Contact();
        f.db.importContact(src, out, &merged);
        // After card 30 one stored phone row is deleted; cards 31 to 49 bring back every number
        // except 10, so ending with 20 phones means the deleted number was written again and not
        // taken as still stored.
        if (i == 30) {
            const Entity first = out.entities.value(ENTITY_PHONE).first();
            f.db.deleteEntity(first._id);
        }
    }
    f.db.endTransaction(true);
    const Contact back = f.db.contact(out._id);
    QCOMPARE(back.entities.value(ENTITY_PHONE).size(), 20);
    QCOMPARE(back.entities.value(ENTITY_NOTE).size(), 1);
    QCOMPARE(out.entities.value(ENTITY_PHONE).size(), 20);
    // All fifty cards end in one contact.
    QCOMPARE(f.db.contacts(0, QString()).size(), 1);
}

// Two entries with the same number in one card end as one stored row.
void TestMerge::sameNumberTwiceInOneContact()
{
    LocalDbFixture f;
    Contact src = LocalDbFixture::named("Ann");
    src.entities[ENTITY_PHONE] << make({{"data1", "555"}, {"data2", "2"}})
                               << make({{"data1", "555"}, {"data2", "3"}});
    Contact out;
    bool merged;
    const auto written = f.db.importContact(src, out, &merged);
    QCOMPARE(written.value(ENTITY_PHONE).size(), 2);
    // Both entries are reported as written with the same row id; the row ends with data2 "3" from
    // the later entry.
    QCOMPARE(written.value(ENTITY_PHONE).at(0)._id, written.value(ENTITY_PHONE).at(1)._id);
    const QList<Entity> phones = f.db.contact(out._id).entities.value(ENTITY_PHONE);
    QCOMPARE(phones.size(), 1);
    QCOMPARE(phones.first().values.value("data2").toString(), QStringLiteral("3"));
    QCOMPARE(out.entities.value(ENTITY_PHONE).size(), 1);
}

// Groups are created only under the local rule; the iOS rule writes no group entity and makes no
// group.
void TestMerge::groupsByRule()
{
    for (bool ios : {false, true}) {
        LocalDbFixture f(ios ? static_cast<AbsContactCombineRule *>(new IOSContactCombineRule) : new LocalDbCombineRule);
        Contact src = LocalDbFixture::named("Ann");
        src.entities[ENTITY_GROUP] << make({{"data2", "Family"}});
        Contact out;
        bool merged;
        f.db.beginTransaction();
        const auto written = f.db.importContact(src, out, &merged);
        f.db.endTransaction(true);
        if (ios) {
            QVERIFY(!written.contains(ENTITY_GROUP));
            QVERIFY(f.db.groups().isEmpty());
            continue;
        }
        QCOMPARE(f.db.groups().size(), 1);
        const qint64 gid = f.db.groups().first()._id;
        // The written group entity holds the id of the local group in data1.
        QCOMPARE(written.value(ENTITY_GROUP).first().values.value("data1"), QVariant(qint64(gid)));
        QCOMPARE(f.db.contacts(gid, QString()).size(), 1);
        // A membership from another database, whose id there differs, lands in the same group.
        Contact again = LocalDbFixture::named("Ann");
        // data1 holds an id from another database, 999, which is not used; the name "family"
        // matches the stored "Family" regardless of case, so the group count stays 1.
        again.entities[ENTITY_GROUP] << make({{"data1", "999"}, {"data2", "family"}});
        f.db.beginTransaction();
        f.db.importContact(again, out, &merged);
        f.db.endTransaction(true);
        QCOMPARE(f.db.groups().size(), 1);
        QCOMPARE(f.db.contact(out._id).entities.value(ENTITY_GROUP).size(), 1);
        QCOMPARE(f.db.contact(out._id).entities.value(ENTITY_GROUP).first().values.value("data1").toString(),
                 QString::number(gid));
    }
}

// A second photo for the same contact overwrites the stored photo row and keeps its id.
void TestMerge::photoReplacedInPlace()
{
    LocalDbFixture f;
    Contact src = LocalDbFixture::named("Ann");
    src.entities[ENTITY_PHOTO] << make({{"data15", QByteArray("one")}});
    Contact out;
    bool merged;
    f.db.importContact(src, out, &merged);
    const qint64 photoId = out.entities.value(ENTITY_PHOTO).first()._id;
    // The photo list is replaced, so the second import carries only the "two" bytes.
    src.entities[ENTITY_PHOTO] = {make({{"data15", QByteArray("two")}})};
    Contact out2;
    f.db.importContact(src, out2, &merged);
    QCOMPARE(out2.entities.value(ENTITY_PHOTO).size(), 1);
    QCOMPARE(out2.entities.value(ENTITY_PHOTO).first()._id, photoId);
    QCOMPARE(f.db.contact(out._id).entities.value(ENTITY_PHOTO).first().values.value("data15").toByteArray(),
             QByteArray("two"));
}

void TestMerge::reimportedBirthdayMerges()
{
    // An importer hands dates in as QDateTime; the stored one reads back as text.
    LocalDbFixture f;
    Contact src = LocalDbFixture::named("Ann");
    // data1 is a QDateTime here; the empty result of the second import shows it equals the date
    // read back as text.
    src.entities[ENTITY_EVENT] << make({{"data1", QDateTime(QDate(1980, 5, 17), QTime(0, 0))}, {"data2", 3}, {"data3", ""}});
    Contact out;
    bool merged;
    f.db.importContact(src, out, &merged);
    Contact again;
    QVERIFY(f.db.importContact(src, again, &merged).isEmpty());
    QCOMPARE(f.db.contact(out._id).entities.value(ENTITY_EVENT).size(), 1);
}

// An insert that fails partway through an import throws, leaves the out contact and flag as they
// were, and a rollback undoes earlier imports in the same transaction.
void TestMerge::failureRollsBackEverything()
{
    LocalDbFixture f;
    // The database is opened before SQL is run on it directly.
    f.db.ensureOpen();
    // The trigger aborts every insert into data whose data1 is 'boom', with the message "number
    // refused".
    f.db.db.executeThrow("create trigger refuse before insert on data when new.data1='boom' "
                         "begin select raise(abort, 'number refused'); end");
    f.db.beginTransaction();
    Contact first = LocalDbFixture::named("First");
    Contact out;
    bool merged = true;
    f.db.importContact(first, out, &merged);

    Contact bad = LocalDbFixture::named("Second");
    // The "ok" phone comes before the "boom" phone, so the failure happens after part of this
    // contact has been written.
    bad.entities[ENTITY_PHONE] << make({{"data1", "ok"}}) << make({{"data1", "boom"}});
    // badOut and badMerged start with known values, so the later checks can show the failed import
    // left them unchanged.
    Contact badOut(77, "untouched", "x");
    bool badMerged = true;
    try {
        f.db.importContact(bad, badOut, &badMerged);
        QFAIL("the refused insert must throw");
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("number refused"));
    }
    QCOMPARE(badOut._id, 77);
    QVERIFY(badMerged);
    // Rolling back with false removes the "First" contact too, and the transaction depth returns
    // to 0.
    f.db.endTransaction(false);
    QCOMPARE(f.db.db.transactionDepth(), 0);
    QVERIFY(f.db.contacts(0, QString()).isEmpty());
    // findContactByName returns 0 when no contact has the name.
    QCOMPARE(f.db.findContactByName("First"), 0);
}

// Runs the tests without a GUI application; the moc include is needed because this .cpp file
// declares a Q_OBJECT class.
QTEST_GUILESS_MAIN(TestMerge)
#include "TestMerge.moc"
