/*
 * Exercises utf8CSVRow, which appends the fields of one CSV record to a list and returns whether a
 * line feed ended that record, and csvEscape, which quotes a field for writing. readAll calls the
 * reader until it reports no line feed, skipping the byte-order mark only on the first call, and
 * renders each record as one string for comparison. FailDevice hands out a fixed number of bytes
 * and then fails, to check that read errors throw and that fields completed before the error stay
 * in the row. A round trip checks that escaped fields read back unchanged.
 */
#include "CsvRow.h"

#include <QBuffer>
#include <QTest>

#include <stdexcept>

class TestCsvRow : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void nextCallStartsAfterLineFeed();
    void readErrorThrows();
    void escape_data();
    void escape();
    void escapeReadsBack();
};

namespace {

// A device that fails after a number of bytes, as a broken disk or network share would.
class FailDevice : public QIODevice
{
public:
    FailDevice(const QByteArray &data, qint64 failAfter) : m_data(data), m_failAfter(failAfter)
    {
        // Opens itself so the reader can use it straight away.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    // Serves bytes up to failAfter, possibly spread over several calls, then returns -1 with the
    // error string that the reader is expected to throw.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_pos >= m_failAfter) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        // Stops at failAfter or at the end of the data, whichever comes first; with failAfter 6,
        // reading stops after "ab,cd,".
        const qint64 n = qMin(maxSize, qMin<qint64>(m_data.size(), m_failAfter) - m_pos);
        memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_failAfter;
    qint64 m_pos = 0;
};

// Every record of the bytes, each as its fields joined by "|", followed by "$" when the record
// ended with a line feed.
QStringList readAll(const QByteArray &bytes, bool skipBom)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QStringList records;
    bool more = true;
    bool first = true;
    while (more) {
        QStringList row;
        // The mark is skipped only at the start of the data, so every later call passes false.
        more = utf8CSVRow(row, &buffer, first && skipBom);
        first = false;
        // A final call that finds no bytes returns false with an empty row, and that is not a
        // record. A record of empty fields still counts when a line feed ended it.
        if (!row.isEmpty() || more)
            records << row.join(QLatin1Char('|')) + (more ? QStringLiteral("$") : QString());
    }
    return records;
}

} // namespace

void TestCsvRow::rows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("skipBom");
    QTest::addColumn<QStringList>("records");
    // The CR before the line feed is dropped.
    QTest::newRow("crlf") << QByteArray("a,b\r\n") << true << QStringList{"a|b$"};
    QTest::newRow("quoted comma and doubled quotes")
        << QByteArray("\"x, \"\"y\"\"\",z\n") << true << QStringList{"x, \"y\"|z$"};
    QTest::newRow("line feed and CR inside quotes")
        << QByteArray("\"l1\r\nl2\",b\r\n") << true << QStringList{"l1\r\nl2|b$"};
    QTest::newRow("empty quoted field") << QByteArray("\"\"\n") << true << QStringList{"$"};
    QTest::newRow("two commas") << QByteArray(",,\n") << true << QStringList{"||$"};
    // Quotes inside an unquoted field open and close a quoted section and are themselves dropped.
    QTest::newRow("quote inside unquoted field") << QByteArray("ab\"cd\"ef\n") << true << QStringList{"abcdef$"};
    // After a quoted section has closed, a later quote is kept as text.
    QTest::newRow("quote after closed section") << QByteArray("\"a\"b\"c\n") << true << QStringList{"ab\"c$"};
    QTest::newRow("bom skipped") << QByteArray("\xef\xbb\xbfName,x\n") << true << QStringList{"Name|x$"};
    QTest::newRow("bom kept when not asked")
        << QByteArray("\xef\xbb\xbfN\n") << false << QStringList{QStringLiteral("\ufeffN$")};
    // A mark is removed only at the start of the data; anywhere else it stays as U+FEFF.
    QTest::newRow("bom starting a later field")
        << QByteArray("a,\xef\xbb\xbf\n") << true << QStringList{QStringLiteral("a|\ufeff$")};
    // Data with no final line feed gives a record whose call returns false, so it carries no $.
    QTest::newRow("one byte file") << QByteArray("a") << true << QStringList{"a"};
    QTest::newRow("two byte file") << QByteArray("ab") << true << QStringList{"ab"};
    QTest::newRow("last line without line feed") << QByteArray("h\np,q") << true << QStringList{"h$", "p|q"};
    QTest::newRow("ends with line feed") << QByteArray("h\np\n") << true << QStringList{"h$", "p$"};
    QTest::newRow("empty file") << QByteArray() << true << QStringList{};
    QTest::newRow("byte-order mark only") << QByteArray("\xef\xbb\xbf") << true << QStringList{};
    // An unclosed quote takes the rest of the data into one field, line feeds included, and the
    // record ends without a line feed.
    QTest::newRow("unterminated quote runs to the end")
        << QByteArray("\"a,b\nc\n") << true << QStringList{"a,b\nc\n"};
    // The length is given because the literal holds a NUL. The field's text stops at the NUL, so
    // cd is lost, but e is still read.
    QTest::newRow("NUL ends the field's text") << QByteArray("ab\0cd,e\n", 8) << true << QStringList{"ab|e$"};
    QTest::newRow("utf-8") << QByteArray("K\xc3\xb6ln\n") << true << QStringList{QStringLiteral("K\u00f6ln$")};
}

void TestCsvRow::rows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, skipBom);
    QFETCH(QStringList, records);
    QCOMPARE(readAll(bytes, skipBom), records);
}

void TestCsvRow::nextCallStartsAfterLineFeed()
{
    QBuffer buffer;
    buffer.setData("a,b\r\nc");
    buffer.open(QIODevice::ReadOnly);
    // The reader appends fields and does not clear the row first.
    QStringList row{QStringLiteral("kept")};
    QVERIFY(utf8CSVRow(row, &buffer, true));
    QCOMPARE(row, (QStringList{"kept", "a", "b"}));
    // The device is left just past the line feed, at byte 5, ready for the next call.
    QCOMPARE(buffer.pos(), 5);
    row.clear();
    QVERIFY(!utf8CSVRow(row, &buffer, false));
    QCOMPARE(row, QStringList{"c"});
    row.clear();
    // At the end of the data a call adds nothing and returns false.
    QVERIFY(!utf8CSVRow(row, &buffer, false));
    QVERIFY(row.isEmpty());
}

void TestCsvRow::readErrorThrows()
{
    // Each field plus its comma is three bytes, so failAfter/3 fields are complete when the read
    // fails: 0, 0 and 2.
    for (qint64 failAfter : {0, 2, 6}) {
        FailDevice device("ab,cd,ef,gh\n", failAfter);
        QStringList row;
        try {
            utf8CSVRow(row, &device, true);
            QFAIL("no exception");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Input/output error"));
        }
        QCOMPARE(row.size(), int(failAfter / 3));
    }
}

void TestCsvRow::escape_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Anna Berg" << "Anna Berg";
    // A field is quoted when it holds a comma, a quote or a line feed, and any quotes inside it
    // are doubled.
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    QTest::newRow("quotes") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    // A lone CR and spaces at either end leave the field unquoted.
    QTest::newRow("CR alone") << "a\rb" << "a\rb";
    QTest::newRow("spaces at ends") << " a " << " a ";
    QTest::newRow("empty") << "" << "";
}

void TestCsvRow::escape()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QCOMPARE(csvEscape(field), expected);
}

void TestCsvRow::escapeReadsBack()
{
    // Includes a lone quote, a lone comma, an empty field and CR LF inside a field, each of which
    // must come back unchanged.
    const QStringList fields{"plain", "a,b", "say \"hi\"", "l1\nl2", "", " pad ", QStringLiteral("K\u00f6ln"), "\"", ",", "x\r\ny"};
    QStringList escaped;
    for (const QString &f : fields)
        escaped << csvEscape(f);
    QBuffer buffer;
    buffer.setData((escaped.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8());
    buffer.open(QIODevice::ReadOnly);
    QStringList row;
    QVERIFY(utf8CSVRow(row, &buffer, true));
    QCOMPARE(row, fields);
}

#include "TestCsvRow.moc"

// Returns a new test object, which the caller owns.
QObject *newTestCsvRow() { return new TestCsvRow; }
