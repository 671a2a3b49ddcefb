/*
 * Tests that reading an address-book backup through ImportContactsFromiTunesThread turns its
 * persons, photos, labelled multi-values, postal and IM components and stored dates into the
 * expected contacts. Each test function gets a fresh temporary directory and RecordingForm from
 * init(), fills it with SQLite databases through the fixture's createAddressBook, createImages and
 * execSql, then calls read(), which opens the backup and reads every contact. Results are compared
 * as summary() text, and entitiesText cuts that text down to a single entity type. createOneValue
 * and onlyEntity form a pair: the first builds one person with one multi-value, the second reads
 * it back and picks the entity type that kEntityOf gives for the property. newTestITunesMapping at
 * the end hands out an instance of the test class.
 */
#include "BackupFixture.h"
#include "ContactSummary.h"
#include "ImportContactsFromiTunesThread.h"
#include "RecordingForm.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pim;
using namespace backupfixture;

// How the persons of a backup's address book become contacts. The test program runs in a zone
// nine hours ahead of UTC without summer time, so every date below is its UTC instant + 9 h.
class TestITunesMapping : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row, so no database from an
    // earlier row stays in the directory.
    void init();
    // The form goes first and the directory last, which deletes the backup databases with it.
    void cleanup();
    void persons_data();
    void persons();
    void photoBytesUnchanged();
    void noPicture_data();
    void noPicture();
    void labels_data();
    void labels();
    void postalComponents_data();
    void postalComponents();
    void imComponents_data();
    void imComponents();
    void dates_data();
    void dates();

private:
    // Returns false when readContacts fails or when opening or reading throws; the exception text
    // is printed so the failing row shows its cause.
    bool read(QList<Contact> &contacts);
    // One person with one multi-value of the given property, label and components.
    void createOneValue(int property, const QString &label, const QString &value,
                        const QStringList &components);
    // Gives "(not read)" instead of entity text when the read fails or yields anything but one
    // contact, so the comparison fails with readable output.
    QString onlyEntity(int property);

    // Holds the backup folder; resetting it removes the folder and all databases written into it.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RecordingForm> form;
};

namespace {

// Makes an SQL literal: a null string becomes NULL, which lets rows store a missing value apart
// from an empty one. Inner quotes are doubled, so O'Neil becomes 'O''Neil'.
QString quoted(const QString &text)
{
    if (text.isNull())
        return QStringLiteral("NULL");
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// The entity type and values of the contact's entities of one type, as summary() writes them.
QString entitiesText(const Contact &contact, int type)
{
    // A contact with no full name holds only the asked-for type, so its summary starts with the
    // '|' separator, which mid(1) drops; for a phone this leaves "3:data1=...".
    Contact only;
    only.entities.insert(type, contact.entities.value(type));
    return summary(only).mid(1);
}

// Indexed by the multi-value property number the tests use: 3 phone, 4 e-mail, 5 postal, 12 date,
// 13 IM, 22 web page, 23 relation. Every other index from 0 to 23 holds 0.
const int kEntityOf[] = {0, 0, 0, ENTITY_PHONE, ENTITY_EMAIL, ENTITY_POSTAL, 0, 0, 0, 0, 0, 0,
                         ENTITY_EVENT, ENTITY_IM, 0, 0, 0, 0, 0, 0, 0, 0, ENTITY_WEBSITE, ENTITY_RELATION};

// Wraps a name in the marker of built-in labels, so label("Home") gives "_$!<Home>!$_"; text
// without the marker counts as a label of the user's own.
QString label(const char *name)
{
    return QStringLiteral("_$!<%1>!$_").arg(QLatin1String(name));
}

} // namespace

void TestITunesMapping::init()
{
    // A directory that could not be made ends the test function here, before any database is
    // written.
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    form.reset(new RecordingForm);
}

void TestITunesMapping::cleanup()
{
    form.reset();
    dir.reset();
}

bool TestITunesMapping::read(QList<Contact> &contacts)
{
    // The thread reads the backup folder and reports to the form; openBackup has to run before
    // readContacts.
    ImportContactsFromiTunesThread thread(QDir(dir->path()), nullptr, form.get());
    try {
        thread.openBackup();
        return thread.readContacts(contacts);
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
        return false;
    }
}

void TestITunesMapping::createOneValue(int property, const QString &labelText, const QString &value,
                                       const QStringList &components)
{
    // Starts from an address book with the schema and no persons, so the person and multi-value
    // inserted below are the only ones read.
    const QString path = createAddressBook(dir->path(), Flat, {});
    QVERIFY(!path.isEmpty());
    // Person 1 gets one label row (ROWID 1) and one multi-value with UID 7, which links to the
    // person through record_id and to the label through label 1.
    QString sql = QStringLiteral("INSERT INTO ABPerson (ROWID, First) VALUES (1, 'Map');"
                                 "INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, %1);"
                                 "INSERT INTO ABMultiValue (UID, record_id, property, label, value) "
                                 "VALUES (7, 1, %2, 1, %3);")
                      .arg(quoted(labelText))
                      .arg(property)
                      .arg(quoted(value));
    // Components are "key=value" and are split at the first '=', so "Street=1 Main St" becomes key
    // Street and value 1 Main St. The key row gets the component's position as ROWID, and the
    // entry finds its key by name through the sub-select.
    int key = 0;
    for (const QString &component : components) {
        ++key;
        const int eq = component.indexOf(QLatin1Char('='));
        sql += QStringLiteral("INSERT OR IGNORE INTO ABMultiValueEntryKey (ROWID, value) VALUES (%1, %2);"
                              "INSERT INTO ABMultiValueEntry (parent_id, key, value) "
                              "VALUES (7, (SELECT ROWID FROM ABMultiValueEntryKey WHERE value = %2), %3);")
                   .arg(key)
                   .arg(quoted(component.left(eq)), quoted(component.mid(eq + 1)));
    }
    // execSql has to return an empty string; any other text it returns shows in the failure
    // message. A failure here leaves only this helper, and the test is already marked failed.
    QCOMPARE(execSql(path, sql), QString());
}

QString TestITunesMapping::onlyEntity(int property)
{
    QList<Contact> contacts;
    // Zero contacts, or more than one, are reported the same way as a failed read.
    if (!read(contacts) || contacts.size() != 1)
        return QStringLiteral("(not read)");
    return entitiesText(contacts.at(0), kEntityOf[property]);
}

void TestITunesMapping::persons_data()
{
    // Index selects one of the five contacts that the fixture's default address book yields, in
    // the order they are read. In the expected text the full name comes first, then '|', then
    // entities as "type:key=value" joined by ';'; values such as #2 are numeric codes as summary()
    // writes them.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    QTest::newRow("every part of a person")
        << 0
        << QStringLiteral(
               "Dr Ann Lee Jr|1:data1=Dr Ann Lee Jr,data2=Ann,data3=Lee,data4=,data5=Dr,data6=Jr;"
               "3:data1=+1 555 0100,data2=#2;3:data1=+1 555 0101,data2=#0,data3=Boat;"
               "4:data1=ann@acme.example,data2=#2;5:data1=Annie;"
               "6:data1=1980-05-17T21:00:00,data2=#3;6:data1=2010-06-01T21:00:00,data2=#1;"
               "8:data1=ann.lee,data2=#2,data5=#2;9:data1=Met at the fair\\ncall in spring;"
               "10:data1=Acme,data4=Boss,data5=R&D;11:data1=Mary Lee,data2=#8;"
               "12:data1=1 Main St\\nSpringfield, 12345,data2=#1,data4=1 Main St,data7=Springfield,data9=12345;"
               "13:data1=https://ann.example,data2=#1");
    // A person with only an organisation still gets a name entity, with every field empty, and an
    // empty full name.
    QTest::newRow("only an organisation")
        << 1 << QStringLiteral("|1:data1=,data2=,data3=,data4=,data5=,data6=;10:data1=Lonely Org,data4=,data5=");
    // A Birthday of 0 or NULL gives no event entity, so these persons have a name entity only.
    QTest::newRow("birthday 0")
        << 2 << QStringLiteral("Bob Zero|1:data1=Bob Zero,data2=Bob,data3=Zero,data4=,data5=,data6=");
    QTest::newRow("birthday NULL")
        << 3 << QStringLiteral("Carl Null|1:data1=Carl Null,data2=Carl,data3=Null,data4=,data5=,data6=");
    // A second person with the same name stays a contact of its own with its own phone; reading
    // merges nothing.
    QTest::newRow("second person of the same name")
        << 4
        << QStringLiteral("Dr Ann Lee Jr|1:data1=Dr Ann Lee Jr,data2=Ann,data3=Lee,data4=,data5=Dr,data6=Jr;"
                          "3:data1=+1 555 0199,data2=#2;5:data1=Twin");
}

void TestITunesMapping::persons()
{
    QFETCH(int, index);
    QFETCH(QString, expected);
    // Both databases come from the fixture's default contents; the images database supplies the
    // photos that are removed before the comparison.
    QVERIFY(!createAddressBook(dir->path(), Flat).isEmpty());
    QVERIFY(!createImages(dir->path(), Flat).isEmpty());
    QList<Contact> contacts;
    QVERIFY(read(contacts));
    // The index column of persons_data relies on exactly these five contacts.
    QCOMPARE(contacts.size(), 5);
    Contact contact = contacts.at(index);
    // Contacts read from a backup have no database id and no source id yet.
    QCOMPARE(contact._id, qint64(0));
    QCOMPARE(contact.srcId, QString());
    // Photo bytes are checked in photoBytesUnchanged, so here only the other entities are
    // compared.
    contact.entities.remove(ENTITY_PHOTO);
    QCOMPARE(summary(contact), expected);
}

void TestITunesMapping::photoBytesUnchanged()
{
    QVERIFY(!createAddressBook(dir->path(), Flat).isEmpty());
    const QString images = createImages(dir->path(), Flat);
    QVERIFY(!images.isEmpty());
    // The picture of person 1 is read directly from the images database, bypassing the import, to
    // have the bytes to compare with.
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(images.toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(raw, "select data from ABFullSizeImage where record_id = 1", -1, &stmt, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    // The blob pointer is fetched before its byte count, the order SQLite documents for reading a
    // blob's size.
    const QByteArray stored(static_cast<const char *>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(raw);

    QList<Contact> contacts;
    QVERIFY(read(contacts));
    const QList<Entity> photos = contacts.at(0).entities.value(ENTITY_PHOTO);
    QCOMPARE(photos.size(), 1);
    // A photo entity holds the image in data15 and nothing else.
    QCOMPARE(photos.at(0).values.keys(), QStringList{QStringLiteral("data15")});
    QCOMPARE(photos.at(0).values.value(QStringLiteral("data15")).toByteArray(), stored);
    // The bytes have to decode as a JPEG, so the fixture's picture is a real image and not
    // arbitrary bytes.
    QVERIFY(!QImage::fromData(stored, "JPG").isNull());
    // Only person 1 has a picture in the fixture; all the other contacts must come without a photo
    // entity.
    for (int i = 1; i < contacts.size(); ++i)
        QVERIFY(!contacts.at(i).entities.contains(ENTITY_PHOTO));
}

// Three ways a picture can be missing: no images database at all, an images database with no row
// for the person, and a row whose blob is zero bytes long. None of them may produce a photo
// entity.
void TestITunesMapping::noPicture_data()
{
    QTest::addColumn<QString>("images"); // SQL after the schema; null: no images database
    QTest::newRow("no images database") << QString();
    QTest::newRow("no row for the person") << QStringLiteral("");
    QTest::newRow("empty picture") << QStringLiteral("INSERT INTO ABFullSizeImage (record_id, data) VALUES (1, X'');");
}

void TestITunesMapping::noPicture()
{
    QFETCH(QString, images);
    QVERIFY(!createAddressBook(dir->path(), Flat).isEmpty());
    // A null images string skips creating the images database entirely; an empty string creates it
    // and then runs no SQL.
    if (!images.isNull()) {
        const QString path = createImages(dir->path(), Flat, false);
        QCOMPARE(execSql(path, images), QString());
    }
    QList<Contact> contacts;
    QVERIFY(read(contacts));
    QCOMPARE(contacts.size(), 5);
    for (const Contact &c : contacts)
        QVERIFY(!c.entities.contains(ENTITY_PHOTO));
}

// Each row gives a multi-value property, its label text, its value or components, and the single
// entity it must become. Built-in labels map to a numeric code; any other text gives code 0 and
// keeps the text as data3.
void TestITunesMapping::labels_data()
{
    QTest::addColumn<int>("property");
    QTest::addColumn<QString>("labelText");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *name, int property, const QString &labelText, const QString &value,
                  const QStringList &components, const QString &expected) {
        QTest::newRow(name) << property << labelText << value << components << expected;
    };
    const QString phone = QStringLiteral("+1 555 0100");
    // All phone rows share the number and differ only in label, so this builds the expected "3:"
    // entity from the label's code part.
    auto phoneRow = [&](const char *name, const QString &labelText, const QString &values) {
        row(name, 3, labelText, phone, {}, QStringLiteral("3:data1=+1 555 0100,") + values);
    };
    // Worked case: label("Mobile") is stored as "_$!<Mobile>!$_" and comes back as data2=#2.
    phoneRow("phone Mobile", label("Mobile"), QStringLiteral("data2=#2"));
    phoneRow("phone Main", label("Main"), QStringLiteral("data2=#12"));
    phoneRow("phone HomeFAX", label("HomeFAX"), QStringLiteral("data2=#5"));
    phoneRow("phone WorkFAX", label("WorkFAX"), QStringLiteral("data2=#4"));
    phoneRow("phone Work", label("Work"), QStringLiteral("data2=#3"));
    phoneRow("phone Home", label("Home"), QStringLiteral("data2=#1"));
    phoneRow("phone Pager", label("Pager"), QStringLiteral("data2=#6"));
    phoneRow("phone OtherFAX", label("OtherFAX"), QStringLiteral("data2=#13"));
    phoneRow("phone Other", label("Other"), QStringLiteral("data2=#0"));
    phoneRow("phone own label", QStringLiteral("Boat"), QStringLiteral("data2=#0,data3=Boat"));
    // Label matching is case-sensitive: the marker around "mobile" does not make it the Mobile
    // label, so the text is kept as a label of its own with code 0.
    phoneRow("phone label in other case", QStringLiteral("_$!<mobile>!$_"),
             QStringLiteral("data2=#0,data3=_$!<mobile>!$_"));

    const QString mail = QStringLiteral("ann@example.org");
    row("e-mail Home", 4, label("Home"), mail, {}, QStringLiteral("4:data1=ann@example.org,data2=#1"));
    row("e-mail Work", 4, label("Work"), mail, {}, QStringLiteral("4:data1=ann@example.org,data2=#2"));
    row("e-mail Other", 4, label("Other"), mail, {}, QStringLiteral("4:data1=ann@example.org,data2=#0"));
    row("e-mail own label", 4, QStringLiteral("School"), mail, {},
        QStringLiteral("4:data1=ann@example.org,data2=#0,data3=School"));

    // Postal multi-values carry no value of their own; the street comes from a component and
    // appears both as data4 and as the formatted address in data1. The entity type is 12, not the
    // property number 5.
    const QStringList street{QStringLiteral("Street=1 Main St")};
    row("postal Home", 5, label("Home"), QString(), street, QStringLiteral("12:data1=1 Main St,data2=#1,data4=1 Main St"));
    row("postal Work", 5, label("Work"), QString(), street, QStringLiteral("12:data1=1 Main St,data2=#2,data4=1 Main St"));
    row("postal Other", 5, label("Other"), QString(), street, QStringLiteral("12:data1=1 Main St,data2=#0,data4=1 Main St"));
    row("postal own label", 5, QStringLiteral("Cabin"), QString(), street,
        QStringLiteral("12:data1=1 Main St,data2=#0,data3=Cabin,data4=1 Main St"));

    // Seconds count from 2001-01-01T00:00:00 UTC: 297086400 s is 3438.5 days, so 2010-06-01 at
    // 12:00 UTC, which is 21:00 in the test's time zone.
    row("date Anniversary", 12, label("Anniversary"), QStringLiteral("297086400"), {},
        QStringLiteral("6:data1=2010-06-01T21:00:00,data2=#1"));
    row("date Other", 12, label("Other"), QStringLiteral("297086400"), {},
        QStringLiteral("6:data1=2010-06-01T21:00:00,data2=#0"));
    row("date own label", 12, QStringLiteral("Wedding"), QStringLiteral("297086400"), {},
        QStringLiteral("6:data1=2010-06-01T21:00:00,data2=#0,data3=Wedding"));

    // The IM user name comes from the "username" component and becomes data1; without a service
    // component there is no data5.
    const QStringList user{QStringLiteral("username=ann")};
    row("IM Home", 13, label("Home"), QString(), user, QStringLiteral("8:data1=ann,data2=#1"));
    row("IM Work", 13, label("Work"), QString(), user, QStringLiteral("8:data1=ann,data2=#2"));
    row("IM Other", 13, label("Other"), QString(), user, QStringLiteral("8:data1=ann,data2=#0"));
    row("IM own label", 13, QStringLiteral("Gaming"), QString(), user,
        QStringLiteral("8:data1=ann,data2=#0,data3=Gaming"));

    const QString url = QStringLiteral("https://ann.example");
    // Web pages have two home labels: Home gives code 4 and HomePage gives code 1.
    row("web Home", 22, label("Home"), url, {}, QStringLiteral("13:data1=https://ann.example,data2=#4"));
    row("web HomePage", 22, label("HomePage"), url, {}, QStringLiteral("13:data1=https://ann.example,data2=#1"));
    row("web Work", 22, label("Work"), url, {}, QStringLiteral("13:data1=https://ann.example,data2=#5"));
    row("web Other", 22, label("Other"), url, {}, QStringLiteral("13:data1=https://ann.example,data2=#0"));
    row("web own label", 22, QStringLiteral("Shop"), url, {},
        QStringLiteral("13:data1=https://ann.example,data2=#0,data3=Shop"));

    // Relation names and codes are parallel lists of equal length; the code at index i belongs to
    // the name at index i.
    const QStringList relations{"Assistant", "Mother", "Father", "Friend", "Parent", "Partner",
                                "Child", "Manager", "Brother", "Sister", "Spouse", "Other"};
    const QList<int> codes{1, 8, 5, 6, 9, 10, 3, 7, 2, 13, 14, 0};
    for (int i = 0; i < relations.size(); ++i) {
        // The row name is kept in a byte array so its text stays alive for the call that registers
        // the row.
        const QByteArray name = "relation " + relations.at(i).toLatin1();
        row(name.constData(), 23, label(relations.at(i).toLatin1().constData()), QStringLiteral("Mary"), {},
            QStringLiteral("11:data1=Mary,data2=#%1").arg(codes.at(i)));
    }
    row("relation own label", 23, QStringLiteral("Godmother"), QStringLiteral("Mary"), {},
        QStringLiteral("11:data1=Mary,data2=#0,data3=Godmother"));
}

void TestITunesMapping::labels()
{
    QFETCH(int, property);
    QFETCH(QString, labelText);
    QFETCH(QString, value);
    QFETCH(QStringList, components);
    QFETCH(QString, expected);
    // The label text and value are quoted into SQL, so a null value is stored as NULL.
    createOneValue(property, labelText, value, components);
    // onlyEntity looks up the expected entity type for the property in kEntityOf.
    QCOMPARE(onlyEntity(property), expected);
}

// The formatted address in data1 is built from the street on the first line, then "City, State
// ZIP", then the country, for example "1 Main St\nSpringfield, IL 12345\nUSA". Street, City,
// State, ZIP and Country land in data4, data7, data8, data9 and data10. Keys are listed in text
// order, which is why data10 comes before data2.
void TestITunesMapping::postalComponents_data()
{
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QString>("expected");
    QTest::newRow("street, city and ZIP; a country code is ignored")
        << QStringList{"Street=1 Main St", "City=Springfield", "ZIP=12345", "CountryCode=us"}
        << QStringLiteral("12:data1=1 Main St\\nSpringfield, 12345,data2=#1,data4=1 Main St,data7=Springfield,data9=12345");
    QTest::newRow("all five")
        << QStringList{"Street=1 Main St", "City=Springfield", "State=IL", "ZIP=12345", "Country=USA"}
        << QStringLiteral("12:data1=1 Main St\\nSpringfield, IL 12345\\nUSA,data10=USA,data2=#1,data4=1 Main St,"
                          "data7=Springfield,data8=IL,data9=12345");
    // With no components there is no data1 at all, while a postcode alone or only unknown keys
    // still give an empty data1.
    QTest::newRow("no components: no formatted address") << QStringList{} << QStringLiteral("12:data2=#1");
    QTest::newRow("a postcode alone stays out of the address")
        << QStringList{"ZIP=12345"} << QStringLiteral("12:data1=,data2=#1,data9=12345");
    QTest::newRow("only unknown keys") << QStringList{"CountryCode=us"} << QStringLiteral("12:data1=,data2=#1");
}

void TestITunesMapping::postalComponents()
{
    QFETCH(QStringList, components);
    QFETCH(QString, expected);
    // Every postal row uses the Home label, so data2=#1 is the same in all of them.
    createOneValue(5, label("Home"), QString(), components);
    QCOMPARE(onlyEntity(5), expected);
}

// Each known service name maps to a code in data5, taking the code at the same index; the list
// skips code 9. A name not in the table, or one in another case, gives no data5, and keys other
// than service and username are dropped.
void TestITunesMapping::imComponents_data()
{
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QString>("expected");
    const QStringList services{"AIM", "MSN", "Yahoo", "Skype", "QQ", "GoogleTalk", "ICQ", "Jabber", "GaduGadu", "Facebook"};
    const QList<int> codes{1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    for (int i = 0; i < services.size(); ++i)
        QTest::newRow(services.at(i).toLatin1().constData())
            << QStringList{"service=" + services.at(i), "username=ann"}
            << QStringLiteral("8:data1=ann,data2=#1,data5=#%1").arg(codes.at(i));
    QTest::newRow("service outside the table")
        << QStringList{"service=Google-Talk", "username=ann"} << QStringLiteral("8:data1=ann,data2=#1");
    QTest::newRow("service in other case")
        << QStringList{"service=msn", "username=ann"} << QStringLiteral("8:data1=ann,data2=#1");
    QTest::newRow("other keys ignored")
        << QStringList{"nickname=annie", "username=ann"} << QStringLiteral("8:data1=ann,data2=#1");
    // With no components the entity has only its label code, with no data1.
    QTest::newRow("no components") << QStringList{} << QStringLiteral("8:data2=#1");
}

void TestITunesMapping::imComponents()
{
    QFETCH(QStringList, components);
    QFETCH(QString, expected);
    // Every IM row uses the Home label, so data2=#1 is the same in all of them.
    createOneValue(13, label("Home"), QString(), components);
    QCOMPARE(onlyEntity(13), expected);
}

// Stored values are seconds from 2001-01-01T00:00:00 UTC, passed to SQL as quoted text. Worked
// case: -650894400 s is 7533.5 days before 2001, which is 1980-05-17 at 12:00 UTC, or 21:00 local.
void TestITunesMapping::dates_data()
{
    QTest::addColumn<bool>("birthday"); // else a date of the multi-values
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected"); // empty: no event
    // Before 2001 the stored seconds are negative; a birthday of the 1980s is the common case.
    QTest::newRow("birthday 1980") << true << "-650894400" << "1980-05-17T21:00:00";
    QTest::newRow("birthday 1950") << true << "-1604318400" << "1950-03-01T21:00:00";
    QTest::newRow("birthday just before 1970") << true << "-978350400" << "1969-12-31T21:00:00";
    QTest::newRow("birthday just after 1970") << true << "-978264000" << "1970-01-01T21:00:00";
    QTest::newRow("birthday one second after 2001") << true << "1" << "2001-01-01T09:00:01";
    QTest::newRow("birthday 2010") << true << "297086400" << "2010-06-01T21:00:00";
    // The fraction is dropped toward zero: the value is read as -650894400, whereas rounding down
    // to -650894401 would give 20:59:59.
    QTest::newRow("birthday with a fraction") << true << "-650894400.75" << "1980-05-17T21:00:00";
    QTest::newRow("birthday in exponent form") << true << "2.970864e8" << "2010-06-01T21:00:00";
    // A Birthday of exactly 0 counts as no birthday, whereas a multi-value date of 0 is a real
    // date, the 2001 start at 09:00 local.
    QTest::newRow("birthday 0") << true << "0" << "";
    QTest::newRow("birthday NULL") << true << QString() << "";
    QTest::newRow("date 0") << false << "0" << "2001-01-01T09:00:00";
    QTest::newRow("date before 1970") << false << "-978350400" << "1969-12-31T21:00:00";
    QTest::newRow("date 2010") << false << "297086400" << "2010-06-01T21:00:00";
    // Values that hold no date give none, never one made up (nor undefined arithmetic on the way).
    // 9999-12-31T14:59:59 UTC is the last second of the year 9999 here, 0000-12-31T15:00:00 UTC
    // the first of the year 1.
    const QStringList noDate = {"18446745073709552", "-18446745073709552", "9223372036854775807",
                                "-9223372036854775808", "1e999", "-1e999", "Inf", "nan", "1e300",
                                "18446744073709551616", "soon", "12abc", "252423961200",
                                "-63113936401"};
    // Each value that holds no date yields two rows, one for the Birthday column and one for a
    // multi-value date, and both must give no event.
    for (const QString &value : noDate) {
        QTest::addRow("birthday %s", qPrintable(value)) << true << value << "";
        QTest::addRow("date %s", qPrintable(value)) << false << value << "";
    }
    QTest::newRow("date NULL") << false << QString() << "";
    // Pairs with the 252423961200 and -63113936401 entries in noDate: one second beyond either of
    // these bounds gives no date.
    QTest::newRow("last second of 9999") << false << "252423961199" << "9999-12-31T23:59:59";
    QTest::newRow("first second of year 1") << false << "-63113936400" << "0001-01-01T00:00:00";
    // 9.2e18 seconds is far beyond the year 9999 even though it is below 2^63, so it is rejected
    // as a date and not as an overflow.
    QTest::newRow("largest double below 2^63 is no date") << false << "9.2e18" << "";
}

void TestITunesMapping::dates()
{
    QFETCH(bool, birthday);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    const QString path = createAddressBook(dir->path(), Flat, {});
    QVERIFY(!path.isEmpty());
    // A birthday is stored in the person's Birthday column; otherwise it goes in as a multi-value
    // of property 12 with the Anniversary label.
    if (birthday) {
        QCOMPARE(execSql(path, QStringLiteral("INSERT INTO ABPerson (ROWID, First, Birthday) VALUES (1, 'Ann', %1);")
                                   .arg(quoted(stored))),
                 QString());
    } else {
        QCOMPARE(execSql(path, QStringLiteral("INSERT INTO ABPerson (ROWID, First) VALUES (1, 'Ann');"
                                              "INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, '_$!<Anniversary>!$_');"
                                              "INSERT INTO ABMultiValue (UID, record_id, property, label, value) "
                                              "VALUES (7, 1, 12, 1, %1);")
                                   .arg(quoted(stored))),
                 QString());
    }
    QList<Contact> contacts;
    QVERIFY(read(contacts));
    QCOMPARE(contacts.size(), 1);
    // A birthday comes back with event code 3 and an anniversary with code 1, the same codes the
    // labels rows expect.
    const QString code = birthday ? QStringLiteral("#3") : QStringLiteral("#1");
    // An empty expected value means the contact must have no event; entitiesText then yields an
    // empty string, which QString compares equal to a null one.
    QCOMPARE(entitiesText(contacts.at(0), ENTITY_EVENT),
             expected.isEmpty() ? QString() : QStringLiteral("6:data1=%1,data2=%2").arg(expected, code));
}

// Lets a test runner create this test object, since the class is declared only in this source
// file.
QObject *newTestITunesMapping()
{
    return new TestITunesMapping;
}

#include "TestITunesMapping.moc"
