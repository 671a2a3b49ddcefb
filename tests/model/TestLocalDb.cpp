/*
 * Runs LocalDb against real SQLite files set up by LocalDbFixture. The cases cover the schema the
 * template gives, how create() replaces an existing file or an open connection, and how a missing
 * folder or file fails. They also cover what each entity type keeps when written and read back,
 * and how listing, keyword search, groups and exact name lookup match. Most results are read back
 * through LocalDb's own methods. The rows helper queries the file directly where only the stored
 * form can show the point.
 */
#include "EntityLabels.h"
#include "FullDisk.h"
#include "LocalDbFixture.h"
#include "OrdinaryUser.h"

#include <QFile>
#include <QtTest>

using namespace pim;

class TestLocalDb : public QObject
{
    Q_OBJECT
private slots:
    void templateSchema();
    void createReplacesExistingFile();
    void createOnOpenDatabase();
    void createIntoAMissingFolder_data();
    void createIntoAMissingFolder();
    void missingFileThrowsAndStaysClosed();
    void reopensAfterClose();
    void closeAndRemove();
    void entityRoundTrip_data();
    void entityRoundTrip();
    void photoDigestComputedOnWrite();
    void eventDateStoredWithoutMilliseconds();
    void updateAndDeleteRows();
    void srcIds();
    void unknownTypeFails();
    void listingOrderAndGrouping();
    void keywordSearch_data();
    void keywordSearch();
    void groups();
    void nameLookupTakesTextLiterally();
    void nameLookupUsesIndex();
};

namespace {
// Every query passed here names its single result column v, so the helper reads one text value per
// row from the raw connection.
QStringList rows(LocalDb &db, const QString &sql)
{
    QStringList out;
    Sqlite3Cursor c = db.db.queryThrow(Sqlite3Sql(sql));
    while (c.moveNext())
        out << c.getText("v");
    return out;
}
} // namespace

void TestLocalDb::templateSchema()
{
    LocalDbFixture f;
    f.db.ensureOpen();
    QCOMPARE(rows(f.db, "select page_size as v from pragma_page_size"), QStringList{"1024"});
    QCOMPARE(rows(f.db, "select encoding as v from pragma_encoding"), QStringList{"UTF-8"});
    QCOMPARE(rows(f.db, "select user_version as v from pragma_user_version"), QStringList{"0"});
    QCOMPARE(rows(f.db, "select name as v from sqlite_master where type='table' order by name"),
             QStringList({"contact", "contact_group", "data", "sqlite_sequence"}));
    // Each column becomes name:type:notnull:pk, for example _id:INTEGER:1:1 for a not-null primary
    // key.
    QCOMPARE(rows(f.db, "select name||':'||type||':'||\"notnull\"||':'||pk as v from pragma_table_info('contact')"),
             QStringList({"_id:INTEGER:1:1", "src_id:TEXT:0:0", "full_name:TEXT:0:0"}));
    QCOMPARE(rows(f.db, "select name||':'||type||':'||\"notnull\" as v from pragma_table_info('contact_group')"),
             QStringList({"_id:INTEGER:1", "name:TEXT:1"}));
    QVERIFY(rows(f.db, "select sql as v from sqlite_master where name='contact_group'").first().contains("name text NOT null"));
    // ifnull turns a missing default into "-", so data1 with an empty-string default reads
    // data1:TEXT:'' and data15 without one reads data15:BLOB:-.
    const QStringList data = rows(f.db, "select name||':'||type||':'||ifnull(dflt_value,'-') as v from pragma_table_info('data')");
    // The 19 columns are _id, type, contact_id and src_id, followed by data1 to data15, so dataN
    // sits at index N+3: data14 at 17 and data15 at 18.
    QCOMPARE(data.size(), 19);
    QCOMPARE(data.mid(0, 5), QStringList({"_id:INTEGER:-", "type:INTEGER:-", "contact_id:INTEGER:-",
                                          "src_id:TEXT:-", "data1:TEXT:''"}));
    QCOMPARE(data.at(17), QStringLiteral("data14:TEXT:''"));
    QCOMPARE(data.at(18), QStringLiteral("data15:BLOB:-"));
    // Names starting with sqlite_ belong to SQLite's automatic indexes and are left out.
    QCOMPARE(rows(f.db, "select name as v from sqlite_master where type='index' and name not like 'sqlite_%' order by name"),
             QStringList({"index_contacts_full_name", "index_contacts_full_name_nocase",
                          "index_contacts_src_id", "index_data_contact", "index_data_data",
                          "index_data_src_id"}));
    // Of the bits masked here, the file must have exactly user read and write, with no execute and
    // nothing for others.
    QCOMPARE(QFile::permissions(f.db.path) & (QFile::ReadUser | QFile::WriteUser | QFile::ExeUser
                                              | QFile::ReadOther | QFile::WriteOther),
             QFile::ReadUser | QFile::WriteUser);
}

void TestLocalDb::createReplacesExistingFile()
{
    LocalDbFixture f;
    Contact c = LocalDbFixture::named("Ann");
    f.db.insertContact(c);
    f.db.close();
    // create() is called twice after close, and each call leaves an empty database, so Ann's row
    // is gone.
    f.db.create();
    f.db.create();
    QCOMPARE(f.db.findContactByName("Ann"), 0);
    QCOMPARE(rows(f.db, "select count(*) as v from contact"), QStringList{"0"});
}

void TestLocalDb::createOnOpenDatabase()
{
    LocalDbFixture f;
    Contact c = LocalDbFixture::named("Ann");
    f.db.insertContact(c);
    // The connection is live when create() runs. Afterwards it still works and holds only Bob.
    QVERIFY(f.db.db.handle());
    f.db.create();
    Contact d = LocalDbFixture::named("Bob");
    f.db.insertContact(d);
    QCOMPARE(f.db.findContactByName("Ann"), 0);
    QCOMPARE(rows(f.db, "select count(*) as v from contact"), QStringList{"1"});
}

// A database's folder that is missing is made with the database. Where it cannot be made (a home
// folder the user may not write to, a read-only disk), the error names the folder and the
// system's reason; nothing is made.
void TestLocalDb::createIntoAMissingFolder_data()
{
    QTest::addColumn<QString>("where"); // "open", "closed" (0555, made as user nobody), "read-only"
    QTest::addColumn<QString>("reason"); // empty: the database is made
    QTest::newRow("a folder that can be made") << "open" << "";
    QTest::newRow("in a folder of another user's") << "closed" << "Permission denied";
    QTest::newRow("on a read-only disk") << "read-only" << "Read-only file system";
}

void TestLocalDb::createIntoAMissingFolder()
{
    QFETCH(QString, where);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The temporary folder is opened to other users for reading and entering, so in every row the
    // failure comes from home and not from this folder.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther));
    const QString home = dir.filePath("home");
    std::unique_ptr<FullDisk> disk;
    if (where == QLatin1String("read-only")) {
        // In the read-only row, home is a FullDisk made read-only instead of a plain folder.
        disk = std::make_unique<FullDisk>(home);
        REQUIRE_FULL_DISK(*disk);
        QVERIFY(disk->makeReadOnly());
    } else {
        QVERIFY(QDir().mkpath(home));
        if (where == QLatin1String("closed"))
            QVERIFY(QFile::setPermissions(home, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    }
    // Two levels are missing below home, so create() has to make the whole path and not just one
    // folder.
    const QString folder = home + "/Application Data/data";
    LocalDb db(folder + "/x.db", QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    QString error;
    {
        // In the closed row, create() runs while an OrdinaryUser is held, and the end of the block
        // destroys it before the results are checked.
        std::unique_ptr<OrdinaryUser> user;
        if (where == QLatin1String("closed")) {
            user = std::make_unique<OrdinaryUser>();
            QVERIFY2(user->error().isEmpty(), qPrintable(user->error()));
        }
        try {
            db.create();
        } catch (const std::runtime_error &e) {
            error = QString::fromUtf8(e.what());
        }
    }
    if (reason.isEmpty()) {
        QCOMPARE(error, QString());
        // Success is shown by reading the new database back: it opens and lists no contacts.
        QCOMPARE(db.contacts(0, QString()).size(), 0);
        return;
    }
    // The message names the full requested folder, for example "<home>/Application Data/data",
    // followed by the system's reason.
    QCOMPARE(error, QStringLiteral("The folder %1 could not be made: %2").arg(folder, reason));
    // home stays empty, so not even Application Data is left behind from a partial make.
    QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestLocalDb::missingFileThrowsAndStaysClosed()
{
    QTemporaryDir dir;
    LocalDb db(dir.filePath("none.db"), QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    // Reading from a path with no file throws, and the connection stays closed.
    QVERIFY_THROWS_EXCEPTION(std::exception, db.contacts(0, QString()));
    QVERIFY(!db.db.handle());
    QVERIFY(!QFile::exists(db.path)); // opening must not create it
    QVERIFY_THROWS_EXCEPTION(std::exception, db.beginTransaction());
    // With no file to remove, closeAndRemove reports false.
    QVERIFY(!db.closeAndRemove());
}

void TestLocalDb::reopensAfterClose()
{
    LocalDbFixture f;
    Contact c = LocalDbFixture::named("Ann");
    f.db.insertContact(c);
    f.db.close();
    QVERIFY(!f.db.db.handle());
    // After close(), the lookup reopens the file on demand, and the lowercase "ann" still finds
    // "Ann".
    QCOMPARE(f.db.findContactByName("ann"), c._id);
    QVERIFY(f.db.db.handle());
}

void TestLocalDb::closeAndRemove()
{
    LocalDbFixture f;
    f.db.ensureOpen();
    QVERIFY(f.db.closeAndRemove());
    QVERIFY(!QFile::exists(f.db.path));
    // A second call has nothing left to remove and returns false.
    QVERIFY(!f.db.closeAndRemove());
}

void TestLocalDb::entityRoundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("written");
    QTest::addColumn<QVariantMap>("readBack");
    // keys builds the read-back shape: every dataN from from to to set to an empty string, minus
    // the skipped numbers. For example, keys(1, 6, {4}) gives data1, data2, data3, data5 and
    // data6.
    auto keys = [](int from, int to, std::initializer_list<int> skip = {}) {
        QVariantMap m;
        for (int i = from; i <= to; ++i)
            if (std::find(skip.begin(), skip.end(), i) == skip.end())
                m.insert(QStringLiteral("data%1").arg(i), QString(""));
        return m;
    };
    // A name comes back with data1 to data8, and the unset ones read as empty strings.
    QVariantMap name = keys(1, 8);
    name["data1"] = "Ann Lee"; name["data2"] = "Ann"; name["data3"] = "Lee";
    QTest::newRow("name") << int(ENTITY_NAME) << QVariantMap{{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}} << name;
    QVariantMap phone = keys(1, 3);
    phone["data1"] = "+1 555 0100";
    // A phone keeps only data1 to data3, so the data5 written here is not read back.
    QTest::newRow("phone with number only") << int(ENTITY_PHONE) << QVariantMap{{"data1", "+1 555 0100"}, {"data5", "dropped"}} << phone;
    QVariantMap email = keys(1, 3);
    email["data1"] = "a@example.com"; email["data2"] = "2";
    // The code 2 is written as an int and read back as the text "2".
    QTest::newRow("email with numeric code") << int(ENTITY_EMAIL) << QVariantMap{{"data1", "a@example.com"}, {"data2", 2}} << email;
    QVariantMap im = keys(1, 6, {4});
    im["data1"] = "ann"; im["data5"] = "8"; im["data6"] = "Matrix";
    // For im, the data4 written is dropped, while data5 and data6 are kept as text.
    QTest::newRow("im") << int(ENTITY_IM) << QVariantMap{{"data1", "ann"}, {"data5", 8}, {"data6", "Matrix"}, {"data4", "x"}} << im;
    QVariantMap org = keys(1, 9, {8});
    org["data1"] = "Acme"; org["data9"] = "kept";
    // An organization keeps data1 to data9 except data8.
    QTest::newRow("organization drops data8") << int(ENTITY_ORGANIZATION) << QVariantMap{{"data1", "Acme"}, {"data8", "lost"}, {"data9", "kept"}} << org;
    QVariantMap postal = keys(1, 11);
    postal["data4"] = "1 Main St"; postal["data11"] = "US";
    QTest::newRow("postal with country code") << int(ENTITY_POSTAL) << QVariantMap{{"data4", "1 Main St"}, {"data11", "US"}} << postal;
    QVariantMap group = keys(1, 2);
    group["data1"] = "12345678901"; group["data2"] = "Friends";
    // 12345678901 needs more than 32 bits and still comes back whole, as text.
    QTest::newRow("group id as 64-bit number") << int(ENTITY_GROUP) << QVariantMap{{"data1", qint64(12345678901)}, {"data2", "Friends"}} << group;
    // A note reads back only the key that was written. The line break and the character outside
    // the Basic Multilingual Plane survive unchanged.
    QTest::newRow("note non-BMP") << int(ENTITY_NOTE) << QVariantMap{{"data1", QString::fromUtf8("line 1\nline 2 😀")}}
                                  << QVariantMap{{"data1", QString::fromUtf8("line 1\nline 2 😀")}};
    // Nickname, relation and website each keep data1 to data3.
    for (int type : {int(ENTITY_NICKNAME), int(ENTITY_RELATION), int(ENTITY_WEBSITE)}) {
        QVariantMap m = keys(1, 3);
        m["data1"] = "v"; m["data2"] = "1"; m["data3"] = "Custom";
        QTest::newRow(qPrintable(QStringLiteral("three columns, type %1").arg(type)))
            << type << QVariantMap{{"data1", "v"}, {"data2", "1"}, {"data3", "Custom"}} << m;
    }
}

void TestLocalDb::entityRoundTrip()
{
    QFETCH(int, type);
    QFETCH(QVariantMap, written);
    QFETCH(QVariantMap, readBack);
    LocalDbFixture f;
    Contact c(0, "c-src", "Ann Lee");
    f.db.insertContact(c);
    Entity e = LocalDbFixture::entity(written, 0, "e-src");
    // insertEntity sets e._id in place, and the entity read back must carry that id and its srcId.
    f.db.insertEntity(c._id, type, e);
    QVERIFY(e._id > 0);

    const Contact back = f.db.contact(c._id);
    QCOMPARE(back.srcId, QStringLiteral("c-src"));
    QCOMPARE(back.entities.value(type).size(), 1);
    const Entity r = back.entities.value(type).first();
    QCOMPARE(r._id, e._id);
    QCOMPARE(r.srcId, QStringLiteral("e-src"));
    // The maps must match exactly, so an extra key or a missing key fails the row.
    QCOMPARE(r.values, readBack);
}

void TestLocalDb::photoDigestComputedOnWrite()
{
    LocalDbFixture f;
    Contact c(0, {}, "P");
    f.db.insertContact(c);
    // The bytes contain a NUL, so the array is built with an explicit length: sizeof raw - 1 drops
    // only the final terminator.
    static const char raw[] = "\xff\xd8\xff\xe0 jpeg bytes \x00 with nul";
    const QByteArray bytes(raw, sizeof raw - 1);
    Entity photo = LocalDbFixture::entity({{"data15", bytes}, {"data4", "stale"}});
    f.db.insertEntity(c._id, ENTITY_PHOTO, photo);
    // The entity passed in still holds "stale" for data4; only the stored row gets the digest.
    QCOMPARE(photo.values.value("data4").toString(), QStringLiteral("stale")); // memory keeps its own
    Entity r = f.db.contact(c._id).entities.value(ENTITY_PHOTO).first();
    QCOMPARE(r.values.value("data15").toByteArray(), bytes);
    // On write, data4 holds photoHash of data15 whatever the caller put there, and only these two
    // keys come back.
    QCOMPARE(r.values.value("data4").toString(), photoHash(bytes));
    QCOMPARE(r.values.size(), 2);
}

void TestLocalDb::eventDateStoredWithoutMilliseconds()
{
    LocalDbFixture f;
    Contact c(0, {}, "E");
    f.db.insertContact(c);
    // A midnight QDateTime reads back as ISO text with seconds and no milliseconds, and the int 3
    // reads back as "3".
    Entity event = LocalDbFixture::entity({{"data1", QDateTime(QDate(1962, 3, 4), QTime(0, 0))}, {"data2", 3}});
    f.db.insertEntity(c._id, ENTITY_EVENT, event);
    const Entity r = f.db.contact(c._id).entities.value(ENTITY_EVENT).first();
    QCOMPARE(r.values.value("data1").toString(), QStringLiteral("1962-03-04T00:00:00"));
    QCOMPARE(r.values.value("data2").toString(), QStringLiteral("3"));
}

void TestLocalDb::updateAndDeleteRows()
{
    LocalDbFixture f;
    Contact c = LocalDbFixture::named("Ann");
    f.db.insertContact(c);
    Entity phone = LocalDbFixture::entity({{"data1", "1"}, {"data2", "2"}});
    f.db.insertEntity(c._id, ENTITY_PHONE, phone);
    Entity group = f.db.setContactGroup(c._id, 7, "G");
    Entity photo = LocalDbFixture::entity({{"data15", QByteArray("img")}});
    f.db.insertEntity(c._id, ENTITY_PHOTO, photo);

    phone.values["data1"] = "99";
    phone.srcId = "s9";
    // updateEntity stores the changed data1 and srcId, and the untouched data2 keeps its value.
    f.db.updateEntity(ENTITY_PHONE, phone);
    Entity r = f.db.contact(c._id).entities.value(ENTITY_PHONE).first();
    QCOMPARE(r.values.value("data1").toString(), QStringLiteral("99"));
    QCOMPARE(r.values.value("data2").toString(), QStringLiteral("2"));
    QCOMPARE(r.srcId, QStringLiteral("s9"));

    c.fullName = "Anne";
    f.db.updateContact(c);
    QCOMPARE(f.db.contact(c._id).fullName, QStringLiteral("Anne"));

    // Updating or deleting an id with no row changes nothing and throws nothing.
    Entity ghost = phone;
    ghost._id = 424242;
    f.db.updateEntity(ENTITY_PHONE, ghost); // no such row: nothing happens
    f.db.deleteEntity(424242);
    f.db.deleteContact(424242);

    f.db.deleteEntity(phone._id);
    QVERIFY(!f.db.contact(c._id).entities.contains(ENTITY_PHONE));
    // Deleting the contact also removes its remaining group and photo rows, which leaves the data
    // table empty. Reading a missing contact back gives _id 0.
    f.db.deleteContact(c._id);
    QCOMPARE(f.db.contact(c._id)._id, 0);
    QCOMPARE(rows(f.db, "select count(*) as v from data"), QStringList{"0"});

    // Ids are never reused after a delete.
    Contact next = LocalDbFixture::named("Bob");
    f.db.insertContact(next);
    QVERIFY(next._id > c._id);
    Q_UNUSED(group);
}

void TestLocalDb::srcIds()
{
    LocalDbFixture f;
    Contact c(0, "old", "A");
    f.db.insertContact(c);
    Entity e = LocalDbFixture::entity({{"data1", "x"}}, 0, "eold");
    f.db.insertEntity(c._id, ENTITY_NOTE, e);
    // The set calls address a row by its id, while the replace calls below find it by its old
    // srcId.
    f.db.setContactSrcId(c._id, "new");
    f.db.setEntitySrcId(e._id, "enew");
    Contact r = f.db.contact(c._id);
    QCOMPARE(r.srcId, QStringLiteral("new"));
    QCOMPARE(r.entities.value(ENTITY_NOTE).first().srcId, QStringLiteral("enew"));
    f.db.replaceContactSrcId("new", "newer");
    f.db.replaceEntitySrcId("enew", "enewer");
    r = f.db.contact(c._id);
    QCOMPARE(r.srcId, QStringLiteral("newer"));
    QCOMPARE(r.entities.value(ENTITY_NOTE).first().srcId, QStringLiteral("enewer"));
}

void TestLocalDb::unknownTypeFails()
{
    LocalDbFixture f;
    Contact c(0, {}, "A");
    f.db.insertContact(c);
    Entity e = LocalDbFixture::entity({{"data1", "x"}});
    // 14 is refused as a type: insertEntity throws and leaves e._id at 0.
    QVERIFY_THROWS_EXCEPTION(std::exception, f.db.insertEntity(c._id, 14, e));
    QCOMPARE(e._id, 0);
    e._id = 1;
    // updateEntity with type 0 throws as well, even with an id set, and neither call leaves a data
    // row.
    QVERIFY_THROWS_EXCEPTION(std::exception, f.db.updateEntity(0, e));
    QCOMPARE(rows(f.db, "select count(*) as v from data"), QStringList{"0"});
}

void TestLocalDb::listingOrderAndGrouping()
{
    LocalDbFixture f;
    QList<qint64> ids;
    // Ann is added twice to show that two contacts with one name stay two entries, with distinct
    // ids.
    for (const QString &name : QStringList{"bob", "Zed", "Ann", "Ann", QString::fromUtf8("Élan")}) {
        Contact c = LocalDbFixture::named(name);
        f.db.insertContact(c);
        Entity n = c.entities.value(ENTITY_NAME).first();
        f.db.insertEntity(c._id, ENTITY_NAME, n);
        ids << c._id;
    }
    // A contact with no data rows is left out of the listing.
    Contact bare(0, {}, "No rows");
    f.db.insertContact(bare);

    const QList<Contact> all = f.db.contacts(0, QString());
    QStringList names;
    for (const Contact &c : all)
        names << c.fullName;
    // The order matches a byte-wise comparison: capitals before the lowercase "bob", and "Élan"
    // after every ASCII letter.
    QCOMPARE(names, QStringList({"Ann", "Ann", "Zed", "bob", QString::fromUtf8("Élan")}));
    QVERIFY(all.at(0)._id != all.at(1)._id);
}

void TestLocalDb::keywordSearch_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("found");
    // Matching ignores case for ASCII only: ANN finds Annabel, but É does not find é.
    QTest::newRow("name part, other case") << "ANN" << QStringList{"Annabel"};
    QTest::newRow("phone digits") << "0100" << QStringList{"Annabel"};
    QTest::newRow("note text") << "tuesday" << QStringList{"Bert"};
    QTest::newRow("non-ASCII matches itself only") << QString::fromUtf8("é") << QStringList{QString::fromUtf8("Chloé")};
    QTest::newRow("non-ASCII other case") << QString::fromUtf8("É") << QStringList{};
    // Group names are not searched, so Friends finds no one, though the hidden contact belongs to
    // that group.
    QTest::newRow("group name not searched") << "Friends" << QStringList{};
    // _ and % are plain characters here, not LIKE wildcards: _ finds only chloe_c's address, and %
    // finds only Bert's "100%" note.
    QTest::newRow("underscore is a letter") << "_" << QStringList{QString::fromUtf8("Chloé")};
    QTest::newRow("percent is a letter") << "%" << QStringList{"Bert"};
    QTest::newRow("underscore inside a word") << "e_c" << QStringList{QString::fromUtf8("Chloé")};
    // A lone backslash matches nothing, since no stored text contains one.
    QTest::newRow("backslash is a letter") << "\\" << QStringList{};
}

void TestLocalDb::keywordSearch()
{
    QFETCH(QString, keyword);
    QFETCH(QStringList, found);
    LocalDbFixture f;
    // add gives each contact a name row and one more row of the given type with value in data1,
    // and returns the contact's id.
    auto add = [&](const QString &name, int type, const QString &value) {
        Contact c = LocalDbFixture::named(name);
        f.db.insertContact(c);
        Entity n = c.entities.value(ENTITY_NAME).first();
        f.db.insertEntity(c._id, ENTITY_NAME, n);
        Entity e = LocalDbFixture::entity({{"data1", value}});
        f.db.insertEntity(c._id, type, e);
        return c._id;
    };
    add("Annabel", ENTITY_PHONE, "+1 555 0100");
    add("Bert", ENTITY_NOTE, "call on Tuesday, 100% sure");
    add(QString::fromUtf8("Chloé"), ENTITY_EMAIL, "chloe_c@example.com");
    // A contact whose only rows are a photo and a membership is listed but never found.
    Contact hidden(0, {}, "");
    f.db.insertContact(hidden);
    Entity photo = LocalDbFixture::entity({{"data15", QByteArray("x")}});
    f.db.insertEntity(hidden._id, ENTITY_PHOTO, photo);
    f.db.setContactGroup(hidden._id, 1, "Friends");

    // With no keyword, all four contacts are listed, including hidden with its empty name.
    QCOMPARE(f.db.contacts(0, QString()).size(), 4);
    QStringList names;
    for (const Contact &c : f.db.contacts(0, keyword)) {
        names << c.fullName;
        // A contact found through one row still comes back with its name row loaded.
        QVERIFY(c.entities.contains(ENTITY_NAME)); // all rows, not only the matching one
    }
    QCOMPARE(names, found);
}

void TestLocalDb::groups()
{
    LocalDbFixture f;
    f.db.beginTransaction();
    const qint64 friends = f.db.findOrCreateGroup("Friends");
    // findOrCreateGroup matches names regardless of case, so FRIENDS returns the id of Friends.
    QCOMPARE(f.db.findOrCreateGroup("FRIENDS"), friends);
    const qint64 work = f.db.findOrCreateGroup("work");
    const qint64 underscored = f.db.findOrCreateGroup("a_b");
    // a_b is taken literally, so axb makes a new group.
    QVERIFY(f.db.findOrCreateGroup("axb") != underscored);
    f.db.endTransaction(true);
    QStringList names;
    for (const Group &g : f.db.groups())
        names << g.name;
    // groups() returns the names in byte-wise order, so the capital F of Friends comes before a_b.
    QCOMPARE(names, QStringList({"Friends", "a_b", "axb", "work"}));

    Contact a = LocalDbFixture::named("A");
    Contact b = LocalDbFixture::named("B");
    for (Contact *c : {&a, &b}) {
        f.db.insertContact(*c);
        Entity n = c->entities.value(ENTITY_NAME).first();
        f.db.insertEntity(c->_id, ENTITY_NAME, n);
    }
    f.db.beginTransaction();
    f.db.setContactGroup(a._id, friends, "Friends");
    f.db.setContactGroup(b._id, friends, "Friends");
    // setContactGroup replaces the contact's membership and returns the row it wrote, with the
    // group id in data1 as a 64-bit integer.
    Entity m = f.db.setContactGroup(b._id, work, "work"); // b leaves Friends
    f.db.endTransaction(true);
    QCOMPARE(m.values.value("data1"), QVariant(qint64(work)));
    QCOMPARE(f.db.contact(b._id).entities.value(ENTITY_GROUP).size(), 1);

    QCOMPARE(f.db.contacts(friends, QString()).size(), 1);
    // The group filter and the keyword combine: B is in work and no longer in Friends.
    QCOMPARE(f.db.contacts(friends, "B").size(), 0);
    QCOMPARE(f.db.contacts(work, "B").size(), 1);

    // deleteGroup drops the group from groups() but leaves the members' rows, so a still counts
    // under the old id.
    f.db.deleteGroup(friends);
    QCOMPARE(f.db.groups().size(), 3);
    QCOMPARE(f.db.contacts(friends, QString()).size(), 1); // memberships stay

    f.db.beginTransaction();
    // Every group row of a is removed, and its name row stays.
    f.db.removeGroupMemberships(a._id);
    f.db.endTransaction(true);
    QVERIFY(!f.db.contact(a._id).entities.contains(ENTITY_GROUP));
}

void TestLocalDb::nameLookupTakesTextLiterally()
{
    LocalDbFixture f;
    Contact axb(0, {}, "AxB");
    Contact pct(0, {}, "100% Bob");
    Contact empty(0, {}, "");
    for (Contact *c : {&axb, &pct, &empty})
        f.db.insertContact(*c);
    // Lookup is exact apart from ASCII case, so axb finds AxB, while A_B and % are not treated as
    // wildcards.
    QCOMPARE(f.db.findContactByName("axb"), axb._id);
    QCOMPARE(f.db.findContactByName("A_B"), 0);
    QCOMPARE(f.db.findContactByName("%"), 0);
    QCOMPARE(f.db.findContactByName("100% bob"), pct._id);
    // A backslash is no escape either, so "100\% Bob" matches nothing.
    QCOMPARE(f.db.findContactByName("100\\% Bob"), 0);
    // An empty name finds the contact whose full name is empty.
    QCOMPARE(f.db.findContactByName(""), empty._id);
    QCOMPARE(f.db.findContactByName(QString::fromUtf8("axB")), axb._id);
    Contact accented(0, {}, QString::fromUtf8("Émile"));
    f.db.insertContact(accented);
    // Case folding covers ASCII only, so émile does not find Émile.
    QCOMPARE(f.db.findContactByName(QString::fromUtf8("émile")), 0);
}

void TestLocalDb::nameLookupUsesIndex()
{
    LocalDbFixture f;
    f.db.ensureOpen();
    // An equality on full_name under COLLATE NOCASE must be planned on
    // index_contacts_full_name_nocase and not as a table scan. The plan's detail rows are joined
    // to check this.
    Sqlite3Sql sql("explain query plan select _id,src_id from contact where full_name = ? collate nocase limit 1");
    sql.addTextParam("Ann Lee");
    Sqlite3Cursor c = f.db.db.queryThrow(sql);
    QStringList plan;
    while (c.moveNext())
        plan << c.getText("detail");
    QVERIFY2(plan.join(' ').contains("index_contacts_full_name_nocase"), qPrintable(plan.join(" | ")));
}

QTEST_GUILESS_MAIN(TestLocalDb)
#include "TestLocalDb.moc"
