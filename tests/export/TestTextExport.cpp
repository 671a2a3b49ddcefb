/*
 * Checks the CSV and plain-text exporters byte for byte against hand-built contacts, and checks
 * the column rank and width tables they depend on. Each exporter runs through exportAll, which
 * joins the header, one record per contact and the footer in the order a file gets them. Contacts
 * come from withEntities, so each row sets only the entities under test. The round trip writes a
 * CSV file, reads it back with CSVImport and compares order-independent summaries built by
 * sortedSummary.
 */
#include "CSVExport.h"
#include "CSVImport.h"
#include "ContactSummary.h"
#include "ExportFixtures.h"
#include "TxtExport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace pim;

class TestTextExport : public QObject
{
    Q_OBJECT

private slots:
    void csvColumnsAndRows_data();
    void csvColumnsAndRows();
    void columnRanks_data();
    void columnRanks();
    void txtLines_data();
    void txtLines();
    void txtColumnWidths_data();
    void txtColumnWidths();
    void csvRoundTripThroughImport();
};

namespace {

// The header gets the whole list, so columns can depend on every contact, as the whole-list row
// expects; records follow in list order, then the footer.
QByteArray exportAll(AbsExport &exporter, const QList<Contact> &contacts)
{
    QByteArray out = exporter.header(contacts);
    for (const Contact &c : contacts)
        out += exporter.record(c);
    return out + exporter.footer();
}

// Each pair appends to the list of its type, so several entities of one type keep the given order.
Contact withEntities(const QList<QPair<int, Entity>> &entities)
{
    Contact c(1, QString(), QStringLiteral("X"));
    for (const auto &e : entities)
        c.entities[e.first] << e.second;
    return c;
}

// Entities of a contact in a fixed order, so that two contacts whose lists differ only in the
// order in which an importer built them compare equal.
QString sortedSummary(Contact c)
{
    // The comparator wraps each entity in a throwaway contact under key 0 so that summary can
    // order it. Sorting the by-value copy leaves the caller's contact untouched, and both sides of
    // a comparison drop empty values the same way.
    for (auto &list : c.entities)
        std::sort(list.begin(), list.end(), [](const Entity &a, const Entity &b) {
            Contact ca, cb;
            ca.entities[0] << a;
            cb.entities[0] << b;
            return summary(ca) < summary(cb);
        });
    return summary(withoutEmptyValues(c));
}

} // namespace

void TestTextExport::csvColumnsAndRows_data()
{
    QTest::addColumn<QList<Contact>>("contacts");
    QTest::addColumn<QByteArray>("expected");

    // With no contacts the header is still written: an empty column list gives one bare line feed.
    QTest::newRow("no contacts") << QList<Contact>() << QByteArray("\n");
    // A photo gets no CSV column, so the output is an empty header line plus one empty line per
    // contact.
    QTest::newRow("no columns: one empty line per contact")
        << QList<Contact>{withEntities({}), withEntities({{ENTITY_PHOTO, entity({{"data15", QByteArray("x")}})}})}
        << QByteArray("\n\n\n");
    // There is one column per label, so the second mobile number overwrites the first instead of
    // adding a column.
    QTest::newRow("two mobiles: one column, the second number")
        << QList<Contact>{withEntities({{ENTITY_PHONE, entity({{"data1", "1"}, {"data2", 2}})},
                                        {ENTITY_PHONE, entity({{"data1", "2"}, {"data2", 2}})}})}
        << QByteArray("Tel:Mobile\n2\n");
    // Code 0 with its own label lands in the Other column, and the label text appears in no cell.
    QTest::newRow("own label goes to Other and is not written")
        << QList<Contact>{withEntities({{ENTITY_PHONE, entity({{"data1", "1"}, {"data2", 0}, {"data3", "Boat"}})}})}
        << QByteArray("Tel:Other\n1\n");
    // A code with no label still gets a column, named with an empty suffix after Tel:.
    QTest::newRow("code without label") << QList<Contact>{withEntities({{ENTITY_PHONE, entity({{"data1", "1"}, {"data2", 7}})}})}
                                        << QByteArray("Tel:\n1\n");
    // The phone with no number keeps its Tel:Home column and an empty cell, while the empty name
    // part adds no column.
    QTest::newRow("empty phone still has its column, empty prefix has none")
        << QList<Contact>{withEntities({{ENTITY_NAME, nameEntity("Anna", "")}, {ENTITY_PHONE, entity({{"data2", 1}})}})}
        << QByteArray("First Name,Tel:Home\nAnna,\n");
    // All groups share one Category column, so only the last group survives.
    QTest::newRow("three groups: the last one")
        << QList<Contact>{withEntities({{ENTITY_GROUP, entity({{"data2", "A"}})},
                                        {ENTITY_GROUP, entity({{"data2", "B"}})},
                                        {ENTITY_GROUP, entity({{"data2", "C"}})}})}
        << QByteArray("Category\nC\n");
    // The column comes from the protocol in data5 (4 gives Skype), not from the type in data2.
    QTest::newRow("IM column by protocol, not by type")
        << QList<Contact>{withEntities({{ENTITY_IM, entity({{"data1", "jdoe"}, {"data2", 2}, {"data5", 4}})}})}
        << QByteArray("IM:Skype\njdoe\n");
    QTest::newRow("event keeps its date text")
        << QList<Contact>{withEntities({{ENTITY_EVENT, entity({{"data1", "1980-05-17T00:00:00"}, {"data2", 3}})}})}
        << QByteArray("Date:Birthday\n1980-05-17T00:00:00\n");
    // Address columns sort by the rank of the part (country 401, city 403, street 404, as in
    // columnRanks), not by label; within the country rank, Home comes before Work here.
    QTest::newRow("home and work address parts, countries first")
        << QList<Contact>{withEntities({{ENTITY_POSTAL, entity({{"data2", 1}, {"data4", "S1"}, {"data10", "N1"}})},
                                        {ENTITY_POSTAL, entity({{"data2", 2}, {"data7", "C2"}, {"data10", "N2"}})}})}
        << QByteArray("Addr:Home:Country,Addr:Work:Country,Addr:Work:City,Addr:Home:Street\nN1,N2,C2,S1\n");
    // Two Home addresses merge into one row: the later city C2 replaces C1, and the street S1 from
    // the first address stays.
    QTest::newRow("two addresses of one label meet in one row")
        << QList<Contact>{withEntities({{ENTITY_POSTAL, entity({{"data2", 1}, {"data4", "S1"}, {"data7", "C1"}})},
                                        {ENTITY_POSTAL, entity({{"data2", 1}, {"data7", "C2"}})}})}
        << QByteArray("Addr:Home:City,Addr:Home:Street\nC2,S1\n");
    // Entities are added in reverse rank order, so the expected header shows that columns follow
    // rank, from Prefix at 10 to Notes at 800, not insertion order.
    QTest::newRow("column order by rank")
        << QList<Contact>{withEntities({{ENTITY_NOTE, entity({{"data1", "n"}})},
                                        {ENTITY_WEBSITE, entity({{"data1", "w"}, {"data2", 1}})},
                                        {ENTITY_RELATION, entity({{"data1", "r"}, {"data2", 2}})},
                                        {ENTITY_EMAIL, entity({{"data1", "e"}, {"data2", 2}})},
                                        {ENTITY_ORGANIZATION, entity({{"data1", "c"}, {"data4", "t"}, {"data5", "d"}})},
                                        {ENTITY_NICKNAME, entity({{"data1", "k"}})},
                                        {ENTITY_NAME, nameEntity("f", "l", "m", "p", "s")}})}
        << QByteArray("Prefix,First Name,Middle Name,Last Name,Suffix,Nickname,Company,Department,Job Title,"
                      "Email:Work,Rel:Brother,Url:Home page,Notes\np,f,m,l,s,k,c,d,t,e,r,w,n\n");
    // The header is the union over all contacts, and each row leaves the other contact's columns
    // empty, giving the rows k, and ,n.
    QTest::newRow("columns of the whole list, empty values for the others")
        << QList<Contact>{withEntities({{ENTITY_NICKNAME, entity({{"data1", "k"}})}}),
                          withEntities({{ENTITY_NOTE, entity({{"data1", "n"}})}})}
        << QByteArray("Nickname,Notes\nk,\n,n\n");
    // Comma, double quote and LF force quoting, with inner quotes doubled; a value with only CR
    // and spaces is written bare.
    QTest::newRow("quoting: comma, quote, line feed; CR and spaces bare")
        << QList<Contact>{withEntities({{ENTITY_NICKNAME, entity({{"data1", "a, b"}})},
                                        {ENTITY_NOTE, entity({{"data1", "one\ntwo"}})},
                                        {ENTITY_GROUP, entity({{"data2", "say \"hi\""}})},
                                        {ENTITY_EMAIL, entity({{"data1", "x y\rz"}, {"data2", 1}})}})}
        << QByteArray("Nickname,Category,Email:Home,Notes\n\"a, b\",\"say \"\"hi\"\"\",x y\rz,\"one\ntwo\"\n");
    // The expected bytes are the UTF-8 encoding of the same text, with no byte-order mark before
    // the header.
    QTest::newRow("UTF-8 without byte-order mark")
        << QList<Contact>{withEntities({{ENTITY_NICKNAME, entity({{"data1", "\u00e9\U0001F600"}})}})}
        << QByteArray("Nickname\n\xc3\xa9\xf0\x9f\x98\x80\n");
}

void TestTextExport::csvColumnsAndRows()
{
    QFETCH(QList<Contact>, contacts);
    QFETCH(QByteArray, expected);
    CSVExport exporter;
    QCOMPARE(exportAll(exporter, contacts), expected);
}

void TestTextExport::columnRanks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rank");
    // Ranks step by hundred per group, and address parts add a per-part offset to 400. Names
    // outside the table get 1000: matching is case-sensitive and a trailing space is not trimmed,
    // as Addr:Notes, notes and Company show.
    const QList<QPair<const char *, int>> rows{
        {"Prefix", 10},          {"Nickname", 51},       {"Job Title", 90},         {"Tel:", 100},
        {"Email:Work", 200},     {"Date:Other", 300},    {"Addr:Home:Country", 401}, {"Addr:Work:State", 402},
        {"Addr::City", 403},     {"Addr:Home:Street", 404}, {"Addr:Home:Postcode", 405}, {"Addr:Notes", 1000},
        {"IM:QQ", 500},          {"Rel:Friend", 600},    {"Url:Blog", 700},         {"Notes", 800},
        {"notes", 1000},         {"Company ", 1000},
    };
    for (const auto &r : rows)
        QTest::newRow(r.first) << QString::fromLatin1(r.first) << r.second;
}

void TestTextExport::columnRanks()
{
    QFETCH(QString, name);
    QFETCH(int, rank);
    QCOMPARE(AbsTextExport::columnRank(name), rank);
}

void TestTextExport::txtLines_data()
{
    QTest::addColumn<QList<Contact>>("contacts");
    QTest::addColumn<QByteArray>("expected");

    // Cells are padded with spaces to the column width and lines end in CR LF; for example, Last
    // Name is 9 characters plus 16 spaces, which reaches the width of 25.
    const QByteArray pad16(16, ' ');
    const QByteArray pad15(15, ' ');
    QTest::newRow("header and row padded to the widths")
        << QList<Contact>{withEntities({{ENTITY_NAME, nameEntity("", "Berg")},
                                        {ENTITY_PHONE, entity({{"data1", "555"}, {"data2", 2}})}})}
        << QByteArray("Last Name" + pad16 + "Tel:Mobile" + pad15 + "\r\n" + "Berg" + QByteArray(21, ' ') + "555"
                      + QByteArray(22, ' ') + "\r\n");
    // CR and LF each become one space, so the value turns into six characters, and 94 spaces fill
    // it to the Notes width of 100.
    QTest::newRow("line breaks in a value become spaces")
        << QList<Contact>{withEntities({{ENTITY_NOTE, entity({{"data1", "a\r\nb\nc"}})}})}
        << QByteArray("Notes" + QByteArray(95, ' ') + "\r\n" + "a  b c" + QByteArray(94, ' ') + "\r\n");
    const QString street(60, QLatin1Char('s'));
    // The 60-character street is wider than its column of 50, so it is written whole with no
    // padding, and the postcode P follows directly, padded to 25.
    QTest::newRow("a long street pushes the line, nothing is cut")
        << QList<Contact>{withEntities({{ENTITY_POSTAL, entity({{"data2", 1}, {"data4", street}, {"data9", "P"}})}})}
        << QByteArray("Addr:Home:Street" + QByteArray(34, ' ') + "Addr:Home:Postcode" + QByteArray(7, ' ') + "\r\n"
                      + street.toLatin1() + "P" + QByteArray(24, ' ') + "\r\n");
    // The é counts as one character, so 24 spaces make 25, although it takes two bytes.
    QTest::newRow("widths count characters, not bytes")
        << QList<Contact>{withEntities({{ENTITY_NICKNAME, entity({{"data1", "\u00e9"}})}})}
        << QByteArray("Nickname" + QByteArray(17, ' ') + "\r\n" + "\xc3\xa9" + QByteArray(24, ' ') + "\r\n");
    // With no columns, the header and both rows are empty lines that still end in CR LF.
    QTest::newRow("no columns") << QList<Contact>{withEntities({}), withEntities({})} << QByteArray("\r\n\r\n\r\n");
}

void TestTextExport::txtLines()
{
    QFETCH(QList<Contact>, contacts);
    QFETCH(QByteArray, expected);
    TxtExport exporter;
    QCOMPARE(exportAll(exporter, contacts), expected);
}

void TestTextExport::txtColumnWidths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    // Date:Birthday is 20, the street 50, Url 60 and Notes 100; every other name in this table,
    // Other included, is 25.
    const QList<QPair<const char *, int>> rows{
        {"Suffix", 25},          {"Tel:Home", 25},        {"Email:", 25},   {"Date:Birthday", 20},
        {"Addr:Work:Street", 50}, {"Addr:Work:City", 25}, {"IM:AIM", 25},   {"Rel:Child", 25},
        {"Url:FTP", 60},          {"Notes", 100},         {"Other", 25},
    };
    for (const auto &r : rows)
        QTest::newRow(r.first) << QString::fromLatin1(r.first) << r.second;
}

void TestTextExport::txtColumnWidths()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QCOMPARE(txtColumnWidth(name), width);
}

// What the CSV file carries comes back through our own CSV importer.
void TestTextExport::csvRoundTripThroughImport()
{
    // The first name holds a comma and quotes, so the importer can split the row only if the cell
    // is quoted correctly.
    Contact full = namedContact(1, QStringLiteral("\u00c5sa, \"A\""), QStringLiteral("M\u00fcller \U0001F600"));
    // The prefix is inserted before formatFullName runs, so data1 and fullName both include it.
    full.entities[ENTITY_NAME].first().values.insert(QStringLiteral("data5"), QStringLiteral("Dr."));
    full.entities[ENTITY_NAME].first().values.insert(QStringLiteral("data1"),
                                                     formatFullName(full.entities[ENTITY_NAME].first()));
    full.fullName = formatFullName(full.entities[ENTITY_NAME].first());
    // The second number carries a comma, a semicolon and a backslash, which must come back
    // unchanged.
    full.entities[ENTITY_PHONE] << entity({{"data1", "+1 555 0100"}, {"data2", 2}})
                                << entity({{"data1", "555,0101;\\"}, {"data2", 3}});
    full.entities[ENTITY_EMAIL] << entity({{"data1", "asa@example.com"}, {"data2", 2}});
    full.entities[ENTITY_NICKNAME] << entity({{"data1", "Ace \"the\" one"}});
    full.entities[ENTITY_EVENT] << entity({{"data1", QDateTime(QDate(1980, 5, 17), QTime(0, 0))}, {"data2", 3}});
    full.entities[ENTITY_GROUP] << entity({{"data2", "Friends, close"}});
    full.entities[ENTITY_IM] << entity({{"data1", "asa.m"}, {"data2", 1}, {"data5", 4}});
    full.entities[ENTITY_NOTE] << entity({{"data1", "Line one,\nline \"two\" \\ \u00e9\n  end  "}});
    full.entities[ENTITY_ORGANIZATION] << entity({{"data1", "Acme, Inc."}, {"data4", "Head"}, {"data5", "R&D"}});
    full.entities[ENTITY_RELATION] << entity({{"data1", "Bo"}, {"data2", 2}});
    Entity home = entity({{"data2", 1}, {"data4", "1 Main St\nApt 2"}, {"data7", "Sp\u00e5rby"},
                          {"data8", "IL"}, {"data9", "62701"}, {"data10", "USA"}});
    // data1 holds the address formatted from the parts above, so it is set after them.
    home.values.insert(QStringLiteral("data1"), formatPostalAddress(home));
    full.entities[ENTITY_POSTAL] << home;
    full.entities[ENTITY_WEBSITE] << entity({{"data1", "http://example.com/a,b"}, {"data2", 2}});
    // The second contact has only a first name, so its row is mostly empty cells.
    const Contact bare = namedContact(2, QStringLiteral("Bo"), QString());
    const QList<Contact> contacts{full, bare};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        CSVExport exporter;
        f.write(exportAll(exporter, contacts));
    }
    CSVImport importer;
    importer.open(path);
    QStringList got;
    while (importer.hasNext())
        got << sortedSummary(importer.next());
    // Both sides go through sortedSummary, so entity order within a type may differ, but contact
    // order must match.
    QCOMPARE(got, (QStringList{sortedSummary(full), sortedSummary(bare)}));
}

QObject *newTestTextExport()
{
    return new TestTextExport;
}

#include "TestTextExport.moc"
