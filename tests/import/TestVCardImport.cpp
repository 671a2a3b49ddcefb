/*
 * Checks how VCardImport turns parsed vCard properties into a Contact: each mapping row wraps
 * property lines in one card, converts it and compares the contact's summary text. The remaining
 * slots cover what a single mapping row cannot show: repeated name lines, photo bytes, a local
 * time-zone gap, and the importer's file cycle of open, count, next, hasNext and close, including
 * a missing file and a leading byte order mark.
 */
#include "VCardImport.h"
#include "ContactSummary.h"
#include "TimeZoneScope.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace pim;

class TestVCardImport : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data();
    void mapping();
    void twoNameLines();
    void photo();
    void openCountNext();
    void byteOrderMark();
    void birthdayInDaylightSavingGap();
};

namespace {

// Adds CRLF-ended BEGIN and END around the lines; if parsing yields no card, a default Contact is
// compared instead.
Contact contactOf(const QByteArray &lines)
{
    const auto cards = parseVCards("BEGIN:VCARD\r\n" + lines + "\r\nEND:VCARD\r\n");
    return cards.isEmpty() ? Contact() : VCardImport::cardToContact(cards.first());
}


} // namespace

void TestVCardImport::mapping_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("expected");
    // In each expected string the text before the bar is the contact's full name, empty here
    // because the card has neither N nor FN.
    QTest::newRow("no N, no FN") << QByteArray("TEL:1") << "|3:data1=1,data2=#2";
    QTest::newRow("N components") << QByteArray("N:Berg;Anna;;;")
                                  << "Anna Berg|1:data1=Anna Berg,data2=Anna,data3=Berg,data4=,data5=";
    QTest::newRow("empty N") << QByteArray("N:") << "|1:data1=";
    // A card named only in FN (companies, many exports) keeps its name.
    QTest::newRow("FN only") << QByteArray("FN:Acme Inc.") << "Acme Inc.|1:data1=Acme Inc.";
    // N has only empty fields, so FN supplies the full name; in this 3.0 card its escaped comma is
    // unescaped to Acme, Inc.
    QTest::newRow("empty N and FN") << QByteArray("VERSION:3.0\r\nN:;;;;\r\nFN:Acme\\, Inc.")
                                    << "Acme, Inc.|1:data1=Acme, Inc.,data2=,data3=,data4=,data5=";
    QTest::newRow("FN does not replace N") << QByteArray("FN:Whatever\r\nN:Berg;Anna")
                                           << "Anna Berg|1:data1=Anna Berg,data2=Anna,data3=Berg";
    QTest::newRow("lower-case names") << QByteArray("n:Berg;Anna\r\ntel;type=cell:1")
                                      << "Anna Berg|1:data1=Anna Berg,data2=Anna,data3=Berg;3:data1=1,data2=#2";
    // Type words compare without case: cell and CELL share a code, as do home,voice and the bare
    // 2.1 HOME;VOICE, and the three type parameters of 14 give the same code as work,voice. A
    // missing or unknown type gets the code of cell.
    QTest::newRow("phone codes")
        << QByteArray("TEL;TYPE=cell:1\r\nTEL;TYPE=CELL:2\r\nTEL;type=home,voice:3\r\nTEL;HOME;VOICE:4\r\n"
                      "TEL;TYPE=work,voice:5\r\nTEL;TYPE=work,fax:6\r\nTEL;TYPE=home,fax:7\r\nTEL;TYPE=pager:8\r\n"
                      "TEL;TYPE=car:9\r\nTEL;TYPE=isdn:10\r\nTEL;TYPE=fax:11\r\nTEL:12\r\nTEL;TYPE=x-odd:13\r\n"
                      "TEL;type=WORK;type=VOICE;type=pref:14\r\nTEL;TYPE=home:15")
        << "|3:data1=1,data2=#2;3:data1=2,data2=#2;3:data1=3,data2=#1;3:data1=4,data2=#1;3:data1=5,data2=#3;"
           "3:data1=6,data2=#4;3:data1=7,data2=#5;3:data1=8,data2=#6;3:data1=9,data2=#9;3:data1=10,data2=#11;"
           "3:data1=11,data2=#13;3:data1=12,data2=#2;3:data1=13,data2=#2;3:data1=14,data2=#3;3:data1=15,data2=#1";
    QTest::newRow("emails") << QByteArray("EMAIL;TYPE=work:a@x\r\nEMAIL:b@x")
                            << "|4:data1=a@x,data2=#1;4:data1=b@x,data2=#1";
    // Only the last CATEGORIES line is expected to survive.
    QTest::newRow("two categories") << QByteArray("CATEGORIES:a,b\r\nCATEGORIES:c") << "|7:data2=c";
    QTest::newRow("birthday") << QByteArray("BDAY:1980-05-17") << "|6:data1=1980-05-17T00:00:00,data2=#3";
    // Extended and basic date forms both become midnight of that day.
    QTest::newRow("birthday basic form") << QByteArray("BDAY:19800517") << "|6:data1=1980-05-17T00:00:00,data2=#3";
    // A value that is no date is kept as written; an empty one holds no event.
    QTest::newRow("birthday unreadable") << QByteArray("BDAY:soon") << "|6:data1=soon,data2=#3";
    QTest::newRow("birthday without year")
        << QByteArray("BDAY:--05-17\r\nX-EVENT;TYPE=anniversary:May 2nd")
        << "|6:data1=--05-17,data2=#3;6:data1=May 2nd,data2=#1";
    // Neither the empty BDAY nor the blank-only X-EVENT value yields an event, leaving no
    // entities.
    QTest::newRow("birthday empty") << QByteArray("BDAY:\r\nX-EVENT;TYPE=other: ") << "|";
    QTest::newRow("events") << QByteArray("X-EVENT;TYPE=anniversary:2001-02-03\r\nX-EVENT;TYPE=other:2002-03-04")
                            << "|6:data1=2001-02-03T00:00:00,data2=#1;6:data1=2002-03-04T00:00:00,data2=#0";
    QTest::newRow("im") << QByteArray("X-IM;TYPE=skype:anna.b\r\nX-IM;TYPE=whatsapp:123")
                        << "|8:data1=anna.b,data2=#1,data5=#4;8:data1=123,data2=#1";
    // ORG's first two fields fill data1 and data5, and TITLE lands in data4 of the same entity.
    QTest::newRow("org and title") << QByteArray("ORG:Acme;Sales;;\r\nTITLE:Boss")
                                   << "|10:data1=Acme,data4=Boss,data5=Sales";
    QTest::newRow("relation") << QByteArray("X-REL;TYPE=spouse:Bob\r\nX-REL:Carl")
                              << "|11:data1=Bob,data2=#14;11:data1=Carl,data2=#0";
    // data1 joins the parts as street, then city and postal code separated by a comma, then
    // country, one per line.
    QTest::newRow("address")
        << QByteArray("ADR;TYPE=work:;;Main St 1;Springfield;;12345;Utopia")
        << "|12:data1=Main St 1\\nSpringfield, 12345\\nUtopia,data10=Utopia,data2=#2,data4=Main St 1,data7=Springfield,data8=,data9=12345";
    // A value without any separator fills no address field, so data1 stays empty.
    QTest::newRow("address one component") << QByteArray("ADR:Main St 1") << "|12:data1=,data2=#0";
    // The item1 group is stripped and HOME with pref maps like home; with no postal code and no
    // country, data1 ends at the town and data10 is absent.
    QTest::newRow("iphone address") << QByteArray("VERSION:3.0\r\nitem1.ADR;type=HOME;type=pref:;;1 Main St\\nApt 2;Town;;;")
                                    << "|12:data1=1 Main St\\nApt 2\\nTown,data2=#1,data4=1 Main St\\nApt 2,data7=Town,data8=,data9=";
    // URL:http\://x comes after VERSION:3.0, so its escaped colon is unescaped; blog and other get
    // different codes.
    QTest::newRow("urls") << QByteArray("URL;TYPE=blog:b\r\nURL;TYPE=other:o\r\nVERSION:3.0\r\nURL:http\\://x")
                          << "|13:data1=b,data2=#2;13:data1=o,data2=#0;13:data1=http://x,data2=#0";
    QTest::newRow("3.0 note escapes") << QByteArray("VERSION:3.0\r\nNOTE:a\\nb\\, c\\\\d")
                                      << "|9:data1=a\\nb, c\\d";
    QTest::newRow("2.1 note keeps backslashes") << QByteArray("VERSION:2.1\r\nNOTE:a\\nb") << "|9:data1=a\\nb";
    // Our own writer puts quoted-printable notes into 3.0 cards without text escapes.
    QTest::newRow("3.0 quoted-printable note")
        << QByteArray("VERSION:3.0\r\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:C:\\new=0D=0A=C3=A4")
        << QStringLiteral("|9:data1=C:\\new\r\\n\u00e4");
    // A quoted-printable structured value of a 3.0 card: a backslash before a letter is no
    // letter of the text.
    QTest::newRow("3.0 quoted-printable address")
        << QByteArray("VERSION:3.0\r\nADR;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Newlines\\nCountry;Town;;;")
        << "|12:data1=Newlines\\nCountry\\nTown,data2=#0,data4=Newlines\\nCountry,data7=Town,data8=,data9=";
    // Quoted parameter values hold ":", ";" and ","; the value starts after the first unquoted ":".
    QTest::newRow("quoted parameter with colon")
        << QByteArray("ADR;GEO=\"geo:51.5237,-0.1585\";TYPE=home:;;221B Baker Street;London;;NW1;United Kingdom")
        << "|12:data1=221B Baker Street\\nLondon, NW1\\nUnited Kingdom,data10=United Kingdom,data2=#1,"
           "data4=221B Baker Street,data7=London,data8=,data9=NW1";
    QTest::newRow("quoted note on a phone") << QByteArray("TEL;TYPE=cell;X-NOTE=\"call: evenings\":+44 20 7946 0000")
                                            << "|3:data1=+44 20 7946 0000,data2=#2";
    // The quoted list gives the same code as the unquoted work,fax in the phone codes row.
    QTest::newRow("quoted type list") << QByteArray("TEL;TYPE=\"work,fax\":1") << "|3:data1=1,data2=#4";
    // LF line ends: the empty line after the soft break ends the name.
    QTest::newRow("qp soft break, empty line")
        << QByteArray("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:H=C3=B6rmann;Joseph=\n\nTEL;HOME:028")
        << QStringLiteral("Joseph H\u00f6rmann|1:data1=Joseph H\u00f6rmann,data2=Joseph,data3=H\u00f6rmann;3:data1=028,data2=#1");
    // The soft break falls between the = of an escape and its two hex digits, which must still
    // decode as one byte; with one name field only data3 is set.
    QTest::newRow("qp soft break inside an escape")
        << QByteArray("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=9F=D0=9E=D0=A0=D0=9A==\r\nD0=A1")
        << QStringLiteral("\u041f\u041e\u0420\u041a\u0421|1:data1=\u041f\u041e\u0420\u041a\u0421,data3=\u041f\u041e\u0420\u041a\u0421");
    QTest::newRow("photo links") << QByteArray("VERSION:3.0\r\nPHOTO;VALUE=uri:http://x/p.jpg\r\nPHOTO;VALUE=URL:http://y")
                                 << "|";
    QTest::newRow("ignored properties") << QByteArray("X-ANYTHING:1\r\nLABEL:2\r\nUID:3") << "|";
}

void TestVCardImport::mapping()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, expected);
    QCOMPARE(summary(contactOf(lines)), expected);
}

void TestVCardImport::twoNameLines()
{
    // The second N line sets family and given names, while the middle name and prefix of the first
    // remain, all in one name entity.
    const Contact c = contactOf("N:Berg;Anna;M;Dr.;\r\nN:Stone;Bob");
    QCOMPARE(c.fullName, QStringLiteral("Dr. Bob M Stone"));
    QCOMPARE(c.entities.value(ENTITY_NAME).size(), 1);
}

void TestVCardImport::photo()
{
    // The explicit length keeps the embedded zero byte, where a C string constructor would stop.
    const QByteArray bytes("\xff\xd8\xff\xe0 not really a jpeg \x00\x01", 24);
    const Contact c = contactOf("PHOTO;ENCODING=B;TYPE=JPEG:" + foldBase64(bytes, 10));
    // The decoded bytes are expected in data15 of the first photo entity, with no data4 set.
    QCOMPARE(c.entities.value(ENTITY_PHOTO).value(0).values.value(QStringLiteral("data15")).toByteArray(), bytes);
    QVERIFY(!c.entities.value(ENTITY_PHOTO).value(0).values.contains(QStringLiteral("data4")));
}

void TestVCardImport::openCountNext()
{
    QTemporaryDir dir;
    VCardImport importer;
    try {
        importer.open(dir.filePath(QStringLiteral("missing.vcf")));
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("No such file or directory"));
    }
    QFile f(dir.filePath(QStringLiteral("two.vcf")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("BEGIN:VCARD\nN:A;B\nEND:VCARD\nBEGIN:VCARD\nN:C;D\nEND:VCARD\n");
    f.close();
    importer.open(f.fileName());
    // count() is known right after open, before any next(), and next() returns contacts in file
    // order.
    QCOMPARE(importer.count(), 2);
    QVERIFY(importer.hasNext());
    QCOMPARE(importer.next().fullName, QStringLiteral("B A"));
    QCOMPARE(importer.next().fullName, QStringLiteral("D C"));
    QVERIFY(!importer.hasNext());
    importer.close();
    importer.open(f.fileName());
    QCOMPARE(importer.next().fullName, QStringLiteral("B A"));
}

void TestVCardImport::byteOrderMark()
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("bom.vcf")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The UTF-8 byte order mark precedes the first BEGIN and must not cost the first card.
    f.write("\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;;;\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Two;Bo;;;\r\nEND:VCARD\r\n");
    f.close();
    VCardImport importer;
    importer.open(f.fileName());
    QCOMPARE(importer.count(), 2);
    QCOMPARE(importer.next().fullName, QStringLiteral("Anna Berg"));
    QCOMPARE(importer.next().fullName, QStringLiteral("Bo Two"));
}

// 2018-11-04 has no local midnight in Sao Paulo: the birthday is still that day.
void TestVCardImport::birthdayInDaylightSavingGap()
{
    const TimeZoneScope zone("America/Sao_Paulo");
    // Both the extended and basic forms are expected at 01:00, the first local time that day,
    // rather than moved to another day.
    QCOMPARE(summary(contactOf("BDAY:2018-11-04\r\nX-EVENT;TYPE=anniversary:20181104")),
             QStringLiteral("|6:data1=2018-11-04T01:00:00,data2=#3;6:data1=2018-11-04T01:00:00,data2=#1"));
}

#include "TestVCardImport.moc"

QObject *newTestVCardImport() { return new TestVCardImport; }
