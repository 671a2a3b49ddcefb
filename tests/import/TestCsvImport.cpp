/*
 * Checks CSVImport in three ways: the column map that columnFor gives for a header, the number of
 * data rows that count() reports and hasNext() walks through, and the contact that next() builds
 * from a file, compared through summary(). Each row test writes its bytes to a temporary in.csv,
 * opens it and reads only the first contact. The row cases cover joining columns that share a type
 * and code, assembling an address, dates in several forms, and the text encodings the reader
 * recognises. A final test sets a time zone whose clock skips midnight and checks where a birthday
 * on that day lands.
 */
#include "CSVImport.h"
#include "ContactSummary.h"
#include "TimeZoneScope.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using namespace pim;

// Lets ColumnMap values be used in QTest data columns.
Q_DECLARE_METATYPE(CSVImport::ColumnMap)

class TestCsvImport : public QObject
{
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
    void rowCount_data();
    void rowCount();
    void rows_data();
    void rows();
    void birthdayInDaylightSavingGap();
};

namespace {

using Column = CSVImport::ColumnMap;

// Writes the bytes to in.csv inside dir, replacing any earlier content, and returns that path.
QString writeFile(QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}


} // namespace

void TestCsvImport::columns_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<Column>("expected");
    const QString d1("data1"), d2("data2"), d4("data4"), d5("data5");
    // Two spellings of the same header map to the same type and code.
    QTest::newRow("Tel:Mobile") << "Tel:Mobile" << Column{3, 2, d2, d1};
    QTest::newRow("Mobile Phone") << "Mobile Phone" << Column{3, 2, d2, d1};
    QTest::newRow("Tel:TTY TDD") << "Tel:TTY TDD" << Column{3, 16, d2, d1};
    QTest::newRow("Addr:Work:Street") << "Addr:Work:Street" << Column{12, 2, d2, d4};
    QTest::newRow("Business Street 2") << "Business Street 2" << Column{12, 2, d2, d4};
    QTest::newRow("Other Postal Code") << "Other Postal Code" << Column{12, 0, d2, QStringLiteral("data9")};
    QTest::newRow("IM:Skype") << "IM:Skype" << Column{8, 4, d5, d1};
    QTest::newRow("Company") << "Company" << Column{10, 0, d2, d1};
    // Title maps to data5 of type 1 with no code key, unlike Job Title, which maps to data4 of
    // type 10.
    QTest::newRow("Title is the prefix") << "Title" << Column{1, 0, QString(), d5};
    QTest::newRow("Job Title") << "Job Title" << Column{10, 0, d2, d4};
    QTest::newRow("Nickname") << "Nickname" << Column{5, 1, QString(), d1};
    QTest::newRow("Birthday") << "Birthday" << Column{6, 3, d2, d1};
    QTest::newRow("Rel:Referred by") << "Rel:Referred by" << Column{11, 11, d2, d1};
    QTest::newRow("Url:Home page") << "Url:Home page" << Column{13, 1, d2, d1};
    QTest::newRow("E-mail 1 - Value") << "E-mail 1 - Value" << Column{4, 1, d2, d1};
    QTest::newRow("Family Name") << "Family Name" << Column{1, 0, QString(), QStringLiteral("data3")};
    // Matching is exact: a change of case, a trailing space or an unmapped header each give a
    // default ColumnMap.
    QTest::newRow("wrong case") << "tel:mobile" << Column{};
    QTest::newRow("trailing space") << "Tel:Mobile " << Column{};
    QTest::newRow("unknown") << "Phone 1 - Value" << Column{};
}

void TestCsvImport::columns()
{
    QFETCH(QString, header);
    QFETCH(Column, expected);
    const Column actual = CSVImport::columnFor(header);
    QCOMPARE(actual.type, expected.type);
    QCOMPARE(actual.subtype, expected.subtype);
    QCOMPARE(actual.typeKey, expected.typeKey);
    QCOMPARE(actual.valueKey, expected.valueKey);
}

void TestCsvImport::rowCount_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    // The first line is the header and is not counted. A final line feed adds no row, with LF and
    // CRLF endings alike.
    QTest::newRow("empty file") << QByteArray() << 0;
    QTest::newRow("header only") << QByteArray("First Name") << 0;
    QTest::newRow("header only, line feed") << QByteArray("First Name\n") << 0;
    QTest::newRow("last line without line feed") << QByteArray("First Name\na\nb") << 2;
    QTest::newRow("last line with line feed") << QByteArray("First Name\r\na\r\nb\r\n") << 2;
}

void TestCsvImport::rowCount()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QTemporaryDir dir;
    CSVImport importer;
    importer.open(writeFile(dir, bytes));
    QCOMPARE(importer.count(), count);
    // hasNext() holds exactly count times and is false afterwards.
    for (int i = 0; i < count; ++i) {
        QVERIFY(importer.hasNext());
        importer.next();
    }
    QVERIFY(!importer.hasNext());
}

void TestCsvImport::rows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bom and name") << QByteArray("\xef\xbb\xbf" "First Name,Last Name\nAnna,Berg\n")
                                  << "Anna Berg|1:data1=Anna Berg,data2=Anna,data3=Berg";
    // All three headers map to the same type and code, so their values join with spaces into one
    // entity: data1 "1 2 3" with code 1.
    QTest::newRow("phones of one code joined")
        << QByteArray("Home Phone,Home Phone 2,Tel:Home\n1,2,3\n") << "|3:data1=1 2 3,data2=#1";
    // Both street columns join into data4 and the city goes to data7. data1 holds street and city
    // on two lines, which summary shows as \n.
    QTest::newRow("address")
        << QByteArray("Home Street,Home Street 2,Home City\nMain St 1,Flat 2,Town\n")
        << "|12:data1=Main St 1 Flat 2\\nTown,data2=#1,data4=Main St 1 Flat 2,data7=Town";
    QTest::newRow("im") << QByteArray("IM:Skype\nanna.b\n") << "|8:data1=anna.b,data2=#1,data5=#4";
    // A code of 0 leaves data2 out of the entity.
    QTest::newRow("code 0 not written") << QByteArray("Tel:Other\n5\n") << "|3:data1=5";
    // An empty First Name adds no name entity and leaves fullName empty.
    QTest::newRow("no name") << QByteArray("Notes,First Name\nhello,\n") << "|9:data1=hello";
    // Entities of one type come in the text order of their codes, so 10 comes before 2.
    QTest::newRow("code 10 before code 2")
        << QByteArray("Tel:Mobile,Tel:Company Main\n2,10\n") << "|3:data1=10,data2=#10;3:data1=2,data2=#2";
    // The unknown column is ignored, and the short first row simply leaves Notes out; only that
    // first row is read.
    QTest::newRow("unknown header, short and long rows")
        << QByteArray("Whatever,First Name,Notes\nx,Anna\ny,Bob,n,extra\n") << "Anna|1:data1=Anna,data2=Anna";
    // Outlook's "0/0/00" stands for no date.
    QTest::newRow("dates") << QByteArray("Birthday,Anniversary,Date:Other\n5/17/1980,2001-02-03,0/0/00\n")
                           << "|6:data1=2001-02-03T00:00:00,data2=#1;6:data1=1980-05-17T00:00:00,data2=#3";
    // Text that does not parse as a date is kept as text. Date:Other has code 0, so it gets no
    // data2.
    QTest::newRow("text that is no date kept")
        << QByteArray("First Name,Birthday,Date:Other\nAnn,--05-17,May 2nd\n")
        << "Ann|1:data1=Ann,data2=Ann;6:data1=May 2nd;6:data1=--05-17,data2=#3";
    // Two birthday values join as text and are no longer a date. The empty Anniversary column is
    // skipped, and Date:Anniversary supplies that date instead.
    QTest::newRow("dates of one type joined")
        << QByteArray("Birthday,Date:Birthday,Anniversary,Date:Anniversary\n5/17/1980,1980-05-17,,2001-02-03\n")
        << "|6:data1=2001-02-03T00:00:00,data2=#1;6:data1=5/17/1980 1980-05-17,data2=#3";
    // Bytes that are not valid UTF-8 are decoded as Windows-1252, including 0x80.
    QTest::newRow("windows-1252") << QByteArray("First Name,Last Name\nRen\xe9\x65,M\xfcller \x80\n")
                                  << QStringLiteral("Ren\u00e9e M\u00fcller \u20ac|1:data1=Ren\u00e9e M\u00fcller \u20ac,data2=Ren\u00e9e,data3=M\u00fcller \u20ac");
    // A UTF-8 mark does not force UTF-8 when the bytes that follow it are not valid UTF-8.
    QTest::newRow("utf-8 mark, windows-1252 text") << QByteArray("\xef\xbb\xbf" "First Name,Last Name\nRen\xe9\x65,M\xfcller\n")
                                                   << QString::fromUtf8("Renée Müller|1:data1=Renée Müller,data2=Renée,data3=Müller");
    // The length is given because the UTF-16 bytes contain NULs that would otherwise end the
    // literal; the two-byte mark picks the byte order.
    QTest::newRow("utf-16le") << QByteArray("\xff\xfe" "F\0i\0r\0s\0t\0 \0N\0a\0m\0e\0\n\0\xe9\0\n\0", 28)
                              << QStringLiteral("\u00e9|1:data1=\u00e9,data2=\u00e9");
    QTest::newRow("utf-16be") << QByteArray("\xfe\xff\0F\0i\0r\0s\0t\0 \0N\0a\0m\0e\0\n\0\xe9\0\n", 28)
                              << QStringLiteral("\u00e9|1:data1=\u00e9,data2=\u00e9");
}

void TestCsvImport::rows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    CSVImport importer;
    importer.open(writeFile(dir, bytes));
    QVERIFY(importer.hasNext());
    // Only the first contact from the file is compared.
    QCOMPARE(summary(importer.next()), expected);
}

// 2018-11-04 has no local midnight in Sao Paulo: the birthday is still that day.
void TestCsvImport::birthdayInDaylightSavingGap()
{
    const TimeZoneScope zone("America/Sao_Paulo");
    QTemporaryDir dir;
    CSVImport importer;
    // The ISO form and the month/day/year form must land on the same instant.
    importer.open(writeFile(dir, "Last Name,Birthday,Anniversary\nBerg,2018-11-04,11/4/2018\n"));
    QVERIFY(importer.hasNext());
    // The missing midnight becomes 01:00 on the same day. A Last Name on its own fills data1 and
    // data3 but not data2.
    QCOMPARE(summary(importer.next()), QStringLiteral("Berg|1:data1=Berg,data3=Berg;6:data1=2018-11-04T01:00:00,data2=#1;"
                                                      "6:data1=2018-11-04T01:00:00,data2=#3"));
}

#include "TestCsvImport.moc"

// Returns a new test object, which the caller owns.
QObject *newTestCsvImport() { return new TestCsvImport; }
