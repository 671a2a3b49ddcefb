/*
 * Builds lists of Case values from five contact sources: a vCard file, a CSV file, an iTunes
 * backup address book, an iPhone sync batch and Android agent entity lines. Each builder fills a
 * new LocalDb in its own temporary directory inside one transaction. It then reads every stored
 * contact back by id, as a Case named after the source and the contact's full name. Store keeps
 * the directory and the database together, and the combine rule handed to it decides how incoming
 * contacts merge with stored ones.
 */
#include "ReaderContacts.h"

#include "AndroidEntityCodec.h"
#include "BackupFixture.h"
#include "CSVImport.h"
#include "EntityLabels.h"
#include "IOSSyncContactHandler.h"
#include "ImportContactsFromiTunesThread.h"
#include "LocalDb.h"
#include "PlistJson.h"
#include "ProgressForm.h"
#include "VCardImport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <stdexcept>

using namespace pim;

namespace reader_contacts {

namespace {

// dir is declared before db, so it is built first and its path is ready for the database file.
// Members are destroyed in reverse, so the database goes before its directory. The Store takes
// over the rule through a QSharedPointer.
struct Store
{
    explicit Store(AbsContactCombineRule *rule)
        : db(dir.filePath(QStringLiteral("reader.db")), QSharedPointer<AbsContactCombineRule>(rule))
    {
        // create() sets up the new file before any contact is written.
        db.create();
    }

    // Every contact of the database, as the main window reads one before editing it.
    QList<Case> cases(const QString &reader)
    {
        QList<Case> result;
        // Each listed contact is read again by its id, so a Case holds what db.contact returns
        // rather than the list entry.
        for (const Contact &listed : db.contacts(0, QString())) {
            const Contact stored = db.contact(listed._id);
            result << Case(reader + QStringLiteral(": ") + stored.fullName, stored);
        }
        return result;
    }

    QTemporaryDir dir;
    LocalDb db;
};

// Throws if the file cannot be opened or if fewer bytes are written than were given, so an import
// never starts from a partial fixture.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the reader fixture");
    return path;
}

// The file importers' path into a local database: every contact merged by name.
QList<Case> importFile(AbsImport &importer, const QByteArray &bytes, const char *fileName,
                       const QString &reader)
{
    // All records go in through importContact inside one transaction, which ends with true after
    // the loop. A record may fold into a contact stored earlier, so there can be fewer cases than
    // records.
    Store store(new LocalDbCombineRule);
    importer.open(writeFile(store.dir, QLatin1String(fileName), bytes));
    store.db.beginTransaction();
    while (importer.hasNext()) {
        Contact out;
        bool merged = false;
        store.db.importContact(importer.next(), out, &merged);
    }
    store.db.endTransaction(true);
    importer.close();
    return store.cases(reader);
}

// An 8 by 6 blue image saved as JPEG gives real photo bytes for the vCard, iPhone and Android
// fixtures.
QByteArray jpegBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Encodes text as UTF-8 and then base64, the form the Android lines use for text fields.
QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

} // namespace

// Three cards. The first is vCard 3.0 with every property family, known and unknown type words,
// empty values, a padded number, an escaped note and a photo. The second is vCard 2.1 with bare
// type parameters, a quoted-printable note and a compact birthday. The third has only FN and one
// number.
QList<Case> vcardImport()
{
    const QByteArray cards =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;Q;Dr;Jr\r\nFN:Dr Ann Q Lee Jr\r\nNICKNAME:Annie\r\n"
        "ORG:Acme;R&D\r\nTITLE:Boss\r\n"
        "TEL;TYPE=CELL:+1 555 0100\r\nTEL;TYPE=HOME,FAX:+1 555 0101\r\nTEL;TYPE=X-BOAT:+1 555 0102\r\n"
        "TEL:+1 555 0103\r\nTEL;TYPE=WORK:\r\nTEL;TYPE=CAR,PREF: +1 555 0104 \r\n"
        "EMAIL;TYPE=INTERNET:ann@acme.example\r\nEMAIL;TYPE=WORK:\r\n"
        "X-IM;TYPE=skype:ann.lee\r\nX-IM;TYPE=chatterbox:ann2\r\nX-IM:ann3\r\n"
        "X-REL;TYPE=mother:Mary Lee\r\nX-REL:Someone\r\n"
        "URL;TYPE=blog:http://blog.example\r\nURL:http://plain.example\r\n"
        "ADR;TYPE=HOME:;;1 Main St;Springfield;IL;62701;USA\r\nADR:;;Only street\r\nADR;TYPE=WORK:PO\r\n"
        "BDAY:1980-05-17\r\nX-EVENT;TYPE=anniversary:2001-02-03T04:05:06\r\nX-EVENT:19991231\r\n"
        "CATEGORIES:Friends\r\nNOTE:Line one\\nline two\\, and more\r\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:" + jpegBytes().toBase64() + "\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Day;Bob\r\nTEL;HOME;VOICE:555 0200\r\nTEL;PAGER:555 0201\r\n"
        "EMAIL;INTERNET:bob@day.example\r\nNOTE;ENCODING=QUOTED-PRINTABLE:caf=C3=A9 =0D=0Anext\r\n"
        "BDAY:19750102\r\nADR;WORK:;;Dock 4;Harbour\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Only Formatted\r\nTEL:1\r\nEND:VCARD\r\n";
    VCardImport importer;
    return importFile(importer, cards, "cards.vcf", QStringLiteral("vCard import"));
}

QList<Case> csvImport()
{
    // Every column of the program's own families, each with its own value, plus a few of the
    // foreign spellings; a second row fills only the "Other" columns, which carry no type code.
    QStringList header{"Prefix", "First Name", "Middle Name", "Last Name", "Suffix", "Nickname",
                       "Category", "Notes", "Company", "Department", "Job Title"};
    // Adds one column per label, in key order of the table, as prefix + label + suffix. For
    // example, "Tel:" plus each phone label gives the phone columns.
    auto family = [&header](const QString &prefix, const QMap<int, QString> &labels,
                            const QString &suffix = QString()) {
        for (const QString &label : labels)
            header << prefix + label + suffix;
    };
    family("Tel:", phoneTypeLabels());
    family("Email:", emailTypeLabels());
    family("Date:", eventTypeLabels());
    family("IM:", imProtocolLabels());
    family("Rel:", relationTypeLabels());
    // Address columns run one part at a time: every label with ":Country", then every label with
    // ":State", and so on.
    for (const QString part : {":Country", ":State", ":City", ":Street", ":Postcode"})
        family("Addr:", postalTypeLabels(), part);
    family("Url:", websiteTypeLabels());
    header << "Other Phone" << "E-mail 3 Address" << "Other City" << "Web Page";

    QStringList full, others;
    // Each cell comes from its column index. A date column gets 1980-05-(10 + i mod 18), always a
    // day from 10 to 27; any other column gets "v" and the index. For example, index 12 gives
    // 1980-05-22 or v12. The second row fills only First Name and the columns whose name contains
    // "Other", with 2001-02-03 for dates and "o" plus the index otherwise.
    for (int i = 0; i < header.size(); ++i) {
        const QString &column = header.at(i);
        const bool isDate = column.startsWith("Date:");
        full << (isDate ? QStringLiteral("1980-05-%1").arg(10 + i % 18) : QStringLiteral("v%1").arg(i));
        const bool other = column.contains("Other") || column == "First Name";
        others << (!other ? QString() : isDate ? QStringLiteral("2001-02-03") : QStringLiteral("o%1").arg(i));
    }
    // The names are set last, so the rows carry two different names, Cy Full and Di.
    full[header.indexOf("First Name")] = "Cy";
    full[header.indexOf("Last Name")] = "Full";
    others[header.indexOf("First Name")] = "Di";
    const QByteArray csv = (header.join(',') + "\r\n" + full.join(',') + "\r\n" + others.join(',')
                            + "\r\n").toUtf8();
    CSVImport importer;
    return importFile(importer, csv, "contacts.csv", QStringLiteral("CSV import"));
}

QList<Case> itunesImport()
{
    Store store(new LocalDbCombineRule);
    const QString folder = store.dir.filePath(QStringLiteral("backup"));
    QDir().mkpath(folder);
    // A missing SQL file reads as empty text rather than failing here. A non-empty result from
    // execSql counts as an error and aborts the fixture.
    auto sqlOf = [](const char *name) {
        QFile file(QStringLiteral(ITUNES_DATA_DIR "/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString path = QDir(folder).filePath(backupfixture::kAddressBook);
    if (!backupfixture::execSql(path, sqlOf("itunes-addressbook-schema.sql") + sqlOf("itunes-addressbook.sql"))
             .isEmpty())
        throw std::runtime_error("cannot build the address book");

    // readContacts only fills the list. The contacts are then imported here in one transaction, as
    // the file importers do.
    ProgressForm progress(QStringLiteral("import"));
    ImportContactsFromiTunesThread reader(QDir(folder), &store.db, &progress);
    reader.openBackup();
    QList<Contact> contacts;
    if (!reader.readContacts(contacts))
        throw std::runtime_error("the address book was not read");
    store.db.beginTransaction();
    for (const Contact &contact : contacts) {
        Contact out;
        bool merged = false;
        store.db.importContact(contact, out, &merged);
    }
    store.db.endTransaction(true);
    return store.cases(QStringLiteral("iTunes import"));
}

// The batch is one JSON object of records keyed by id, each naming its entity kind. Contact 1 is
// full, and contact 2 has only a last name. plistFromJson turns the batch into the records
// handleRecords takes, and all of them are applied in one transaction under the iOS combine rule.
QList<Case> iphoneReadIn()
{
    const QString entityKey = QStringLiteral("com.apple.syncservices.RecordEntityName");
    QJsonObject batch;
    batch.insert("1", QJsonObject{{entityKey, "com.apple.contacts.Contact"}, {"first name", "Eve"},
                                  {"last name", "Ray"}, {"nickname", "Evie"}, {"company name", "Acme"},
                                  {"job title", "Boss"}, {"notes", "two\nlines"},
                                  {"birthday", QJsonObject{{"$date", "1980-05-17T12:00:00Z"}}},
                                  {"image", QJsonObject{{"$data", QString::fromLatin1(jpegBytes().toBase64())}}}});
    batch.insert("2", QJsonObject{{entityKey, "com.apple.contacts.Contact"}, {"last name", "Bare"}});
    int next = 10;
    // Adds a sub-record tied to its owner through a one-element contact array, under ids counting
    // up from 10, so they never clash with contacts 1 and 2.
    auto sub = [&](const char *entityName, const QJsonObject &fields, const char *owner = "1") {
        QJsonObject record = fields;
        record.insert(entityKey, QLatin1String(entityName));
        record.insert("contact", QJsonArray{QLatin1String(owner)});
        batch.insert(QString::number(next++), record);
    };
    // Type words inside and outside the label tables, custom labels, and records without type.
    sub("com.apple.contacts.Phone Number", {{"value", "555 0100"}, {"type", "mobile"}});
    sub("com.apple.contacts.Phone Number", {{"value", "555 0101"}, {"type", "iPhone"}});
    sub("com.apple.contacts.Phone Number", {{"value", "555 0102"}, {"type", "other"}, {"label", "Boat"}});
    sub("com.apple.contacts.Phone Number", {{"value", "555 0103"}});
    sub("com.apple.contacts.Phone Number", {{"value", ""}, {"type", "satellite"}});
    // This phone belongs to contact 2, so the bare contact also gets a data row.
    sub("com.apple.contacts.Phone Number", {{"value", "555 0104"}}, "2");
    sub("com.apple.contacts.Email Address", {{"value", "eve@ray.example"}, {"type", "home"}});
    sub("com.apple.contacts.Email Address", {{"value", "eve@school.example"}, {"type", "school"}});
    sub("com.apple.contacts.URL", {{"value", "http://eve.example"}, {"type", "home page"}});
    sub("com.apple.contacts.URL", {{"value", "http://blog.example"}, {"type", "blog"}});
    sub("com.apple.contacts.Related Name", {{"value", "Mia"}, {"type", "mother"}});
    sub("com.apple.contacts.Related Name", {{"value", "Ned"}, {"type", "cousin"}});
    sub("com.apple.contacts.Date", {{"value", QJsonObject{{"$date", "2001-02-03T04:05:06Z"}}}, {"type", "anniversary"}});
    sub("com.apple.contacts.Date", {{"value", QJsonObject{{"$date", "1999-12-31T00:00:00Z"}}}, {"type", "graduation"}});
    sub("com.apple.contacts.IM", {{"user", "eve.r"}, {"type", "work"}, {"service", "skype"}});
    sub("com.apple.contacts.IM", {{"user", "eve2"}, {"type", "gaming"}, {"service", "chatterbox"}});
    sub("com.apple.contacts.Street Address", {{"street", "1 Main St\nFlat 2"}, {"city", "Springfield"},
                                              {"postal code", "62701"}, {"country", "USA"},
                                              {"country code", "us"}, {"type", "home"}});
    sub("com.apple.contacts.Street Address", {{"city", "Harbour"}, {"type", "summer"}});

    Store store(new IOSContactCombineRule);
    IOSSyncContactHandler handler(&store.db);
    store.db.beginTransaction();
    handler.handleRecords(plistFromJson(batch, true));
    store.db.endTransaction(true);
    return store.cases(QStringLiteral("iPhone read-in"));
}

QList<Case> androidReadIn()
{
    // b is the field separator and t encodes one field, so text fields are base64 while type
    // words, codes and dates stay plain. For example, "3/7/7/104,other,Boat,number" has a type
    // word, a custom label and the number.
    const QString b = QStringLiteral(",");
    auto t = base64;
    // The agent's entity lines after "$ent:": the id (kind/contact/raw contact/data row), then the
    // fields of the kind; label words inside and outside the table, custom labels, short lines.
    const QStringList lines{
        "1/7/7/100," + t("Dr") + b + t("Gus") + b + b + t("Hale") + b,
        "2/7/7/101," + QString::fromLatin1(jpegBytes().toBase64()),
        "3/7/7/102,mobile,," + t("+1 555 0100"),
        "3/7/7/103,satellite,," + t("+1 555 0101"),
        "3/7/7/104,other," + t("Boat") + b + t("+1 555 0102"),
        "3/7/7/105,mobile",
        "3/7/7/106,,,",
        "4/7/7/110,work,," + t("gus@hale.example"),
        "4/7/7/111,other,,",
        "5/7/7/120,,," + t("Gussie"),
        "6/7/7/130,birthday,,1980-05-17",
        "6/7/7/131,other," + t("Name day") + ",not a date",
        "6/7/7/132,anniversary,,",
        "8/7/7/140,home,,skype,," + t("gus.h"),
        "8/7/7/141,other," + t("Gaming") + ",other," + t("Chatterbox") + b + t("gus2"),
        "9/7/7/150," + t("first line\nsecond line"),
        "10/7/7/160,work,," + t("Acme") + b + t("R&D") + b + t("Boss"),
        "11/7/7/170,mother,," + t("Mia"),
        "11/7/7/171,cousin,," + t("Ned"),
        "12/7/7/180,home,," + t("USA") + b + t("IL") + b + t("Springfield") + b + t("1 Main St") + b + t("62701"),
        "12/7/7/181,work,," + t("Harbour"),
        "13/7/7/190,homepage,," + t("http://gus.example"),
        "13/7/7/191,other,,",
    };

    // As the read-in stores them: a contact for the name line, every line as a data row.
    Store store(new LocalDbCombineRule);
    store.db.beginTransaction();
    // Holds the id of the last inserted contact, so every line after the name line attaches to it.
    // A line that came before any name line would use 0.
    qint64 contactId = 0;
    for (const QString &line : lines) {
        // Splitting on every comma keeps empty fields, so short lines give fewer fields and are
        // left to decodeEntity as they are.
        const QStringList fields = line.split(QLatin1Char(','));
        int kind = 0;
        // Only the kind is taken from the id. The other parts are passed as null, and a malformed
        // id aborts the fixture.
        if (!parseEntityId(fields.at(0), &kind, nullptr, nullptr, nullptr))
            throw std::runtime_error("bad fixture line");
        Entity entity(0, fields.at(0));
        decodeEntity(fields, kind, entity);
        if (kind == ENTITY_NAME) {
            // The contact is named from the decoded name entity and inserted first, so its _id is
            // set before its data rows are written.
            Contact contact(0, fields.at(0), formatFullName(entity));
            store.db.insertContact(contact);
            contactId = contact._id;
        }
        store.db.insertEntity(contactId, kind, entity);
    }
    store.db.endTransaction(true);
    return store.cases(QStringLiteral("Android read-in"));
}

} // namespace reader_contacts
