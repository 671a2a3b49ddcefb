/*
 * Drives the streaming vCard line parser through its C-style callback API and compares a text log
 * of the calls with the expected lines. parse() creates a parser and sets the user data, both
 * handlers and the fold blank option. It then feeds the input either in one call or in fixed-size
 * pieces followed by a closing call with null data, reads the line error count and frees the
 * parser. calls() runs every data row at three piece sizes, so each expected log must come out the
 * same however the input is cut. The other tests cover the fold blank setting, feeding with no
 * handlers set, and one very long value.
 */
#include "VCardParser.h"

#include <QByteArray>
#include <QStringList>
#include <QTest>

// Records every callback as one text line: "P name|param=value|bare", "V bytes", "E" (end of a
// value), "X" (a value that could not be decoded).
class TestVCardParser : public QObject
{
    Q_OBJECT

private slots:
    void calls_data();
    void calls();
    void foldKeepsBlankOrNot_data();
    void foldKeepsBlankOrNot();
    void withoutCallbacks();
    void longLineReleasesBuffer();
};

namespace {

// Gathers one text line per callback in call order; parse() hands its address to the parser as
// user data.
struct Log
{
    QStringList lines;
};

// The parameter array ends at the first entry whose name is null. An entry whose value is null is
// a bare parameter and is logged without "=", so "TEL;TYPE=home,voice" logs "P
// TEL|TYPE=home,voice" and "NOTE;QUOTED-PRINTABLE" logs "P NOTE|QUOTED-PRINTABLE".
void onProperty(void *userData, const char *name, const VCardParam *params)
{
    QString line = QStringLiteral("P ") + QString::fromLatin1(name);
    for (const VCardParam *p = params; p->name; ++p) {
        line += QLatin1Char('|') + QString::fromLatin1(p->name);
        if (p->value)
            line += QLatin1Char('=') + QString::fromLatin1(p->value);
    }
    static_cast<Log *>(userData)->lines.append(line);
}

// The arguments pick the case: a negative length marks a value that could not be decoded, null
// data marks the end of the value, and anything else is that many bytes of value. The bytes go
// through Latin-1 so each byte becomes exactly one character, which is why UTF-8 input shows up as
// two characters per letter in the expectations.
void onValue(void *userData, const char *data, int length)
{
    auto *log = static_cast<Log *>(userData);
    if (length < 0)
        log->lines.append(QStringLiteral("X"));
    else if (!data)
        log->lines.append(QStringLiteral("E"));
    else
        log->lines.append(QStringLiteral("V ") + QString::fromLatin1(data, length));
}

// With pieceSize 0 or less, the whole input goes in one call that also closes the parser.
// Otherwise pieces of pieceSize bytes are fed with the flag 0, stopping at the first call that
// returns 0, and a final call with null data and flag 1 follows. keepBlank defaults to -1, the
// setting the calls test uses.
QStringList parse(const QByteArray &input, int pieceSize, int keepBlank = -1, int *errors = nullptr)
{
    Log log;
    VCardParser *parser = vcardParserCreate();
    vcardParserSetUserData(parser, &log);
    vcardParserSetPropertyHandler(parser, onProperty);
    vcardParserSetValueHandler(parser, onValue);
    vcardParserSetFoldKeepsBlank(parser, keepBlank);
    // Starting at -1 lets the piece loop run. With empty input the loop is skipped and only the
    // closing call is made.
    int ok = -1;
    if (pieceSize <= 0) {
        ok = vcardParserFeed(parser, input.constData(), int(input.size()), 1);
    } else {
        // Cuts the input into pieces; for 10 bytes and pieceSize 3 the lengths are 3, 3, 3 and 1.
        for (qsizetype pos = 0; pos < input.size() && ok; pos += pieceSize)
            ok = vcardParserFeed(parser, input.constData() + pos, int(qMin<qsizetype>(pieceSize, input.size() - pos)), 0);
        if (ok)
            ok = vcardParserFeed(parser, nullptr, 0, 1);
    }
    // The count must be read before vcardParserFree, because the parser is gone after that.
    if (errors)
        *errors = vcardParserLineErrors(parser);
    vcardParserFree(parser);
    if (!ok)
        log.lines.append(QStringLiteral("FAILED"));
    return log.lines;
}

} // namespace

// Each row gives the input bytes, the exact callback log and how many broken lines the parser must
// count.
void TestVCardParser::calls_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("lineErrors");

    const QStringList tel{"P TEL|TYPE=home,voice", "V 123", "E"};
    QTest::newRow("lf") << QByteArray("TEL;TYPE=home,voice:123\n") << tel << 0;
    QTest::newRow("crlf") << QByteArray("TEL;TYPE=home,voice:123\r\n") << tel << 0;
    QTest::newRow("no line end") << QByteArray("TEL;TYPE=home,voice:123") << tel << 0;
    QTest::newRow("fold space") << QByteArray("NOTE:abc\r\n def\r\n")
                                << QStringList{"P NOTE", "V abc def", "E"} << 0;
    QTest::newRow("fold tab") << QByteArray("NOTE:abc\n\tdef\n") << QStringList{"P NOTE", "V abc def", "E"} << 0;
    QTest::newRow("fold two spaces") << QByteArray("NOTE:abc\n  def\n")
                                     << QStringList{"P NOTE", "V abc  def", "E"} << 0;
    QTest::newRow("empty line between cards")
        << QByteArray("END:VCARD\r\n\r\nBEGIN:VCARD\r\n")
        << QStringList{"P END", "V VCARD", "E", "P BEGIN", "V VCARD", "E"} << 0;
    // Old Mac files end lines with a carriage return alone.
    QTest::newRow("lone CR ends a line") << QByteArray("NOTE:a\rb\r\r\nX:\r1\n")
                                         << QStringList{"P NOTE", "V a", "E", "P X", "E"} << 0;
    // A lone CR ends each line here too, and the CR before " b" starts a fold, so N becomes "a b".
    QTest::newRow("CR line ends only")
        << QByteArray("BEGIN:VCARD\rN:a\r b\rEND:VCARD\r")
        << QStringList{"P BEGIN", "V VCARD", "E", "P N", "V a b", "E", "P END", "V VCARD", "E"} << 0;
    // Blanks right after the colon are dropped, while blanks inside the value are kept as they
    // stand.
    QTest::newRow("blanks before value") << QByteArray("NOTE:   a b  c\n")
                                         << QStringList{"P NOTE", "V a b  c", "E"} << 0;
    QTest::newRow("empty value") << QByteArray("NOTE:\n") << QStringList{"P NOTE", "E"} << 0;
    // A bare QUOTED-PRINTABLE parameter switches decoding on just as ENCODING= does; "=3D" decodes
    // to "=".
    QTest::newRow("qp bare") << QByteArray("NOTE;QUOTED-PRINTABLE:a=3Db\n")
                             << QStringList{"P NOTE|QUOTED-PRINTABLE", "V a=b", "E"} << 0;
    QTest::newRow("qp encoding param") << QByteArray("NOTE;ENCODING=quoted-printable:a=3db\n")
                                       << QStringList{"P NOTE|ENCODING=quoted-printable", "V a=b", "E"} << 0;
    // Phones write 2.1 soft line breaks without indenting the next line.
    QTest::newRow("qp soft break unindented")
        << QByteArray("N;ENCODING=QUOTED-PRINTABLE:Berg;An=\r\nna;;;\r\nTEL:1\r\n")
        << QStringList{"P N|ENCODING=QUOTED-PRINTABLE", "V Berg;Anna;;;", "E", "P TEL", "V 1", "E"} << 0;
    QTest::newRow("qp soft break indented")
        << QByteArray("NOTE;QUOTED-PRINTABLE:ab=\r\n cd\r\n")
        << QStringList{"P NOTE|QUOTED-PRINTABLE", "V abcd", "E"} << 0;
    // A trailing "=" with nothing after it is dropped, and the value still ends with "E".
    QTest::newRow("qp soft break at end of input")
        << QByteArray("NOTE;QUOTED-PRINTABLE:ab=") << QStringList{"P NOTE|QUOTED-PRINTABLE", "V ab", "E"} << 0;
    // With LF line ends as with CRLF, an empty line after a soft break ends the value.
    for (const QByteArray &end : {QByteArray("\n"), QByteArray("\r\n")}) {
        QTest::newRow(qPrintable("qp soft break, empty line, " + end.toPercentEncoding()))
            << QByteArray("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:H=C3=B6rmann;Joseph=" + end + end + "TEL;HOME:028" + end)
            << QStringList{"P N|CHARSET=UTF-8|ENCODING=QUOTED-PRINTABLE", QString::fromLatin1("V H\xc3\xb6rmann;Joseph"),
                           "E", "P TEL|HOME", "V 028", "E"}
            << 0;
    }
    // Some phones break the line between "=" and its two digits, with the soft break's own "=".
    QTest::newRow("qp soft break inside an escape")
        << QByteArray("N;ENCODING=QUOTED-PRINTABLE:=D0=9F=D0=9E=D0=A0=D0=9A==\r\nD0=A1\r\nTEL:1\r\n")
        << QStringList{"P N|ENCODING=QUOTED-PRINTABLE",
                       QStringLiteral("V ") + QString::fromLatin1(QStringLiteral("\u041f\u041e\u0420\u041a\u0421").toUtf8()),
                       "E", "P TEL", "V 1", "E"}
        << 0;
    // After "=3D" the "==" pair opens an escape that the soft break then cuts off, and nothing
    // follows it, so only "a=" is delivered.
    QTest::newRow("qp soft break inside an escape at end of input")
        << QByteArray("NOTE;QUOTED-PRINTABLE:a=3D==\r\n") << QStringList{"P NOTE|QUOTED-PRINTABLE", "V a=", "E"} << 0;
    // The encoded CR LF is kept inside the value; only the real line break after "=" is a soft
    // break.
    QTest::newRow("qp hard line break")
        << QByteArray("NOTE;QUOTED-PRINTABLE:a=0D=0A=\r\nb\r\n")
        << QStringList{"P NOTE|QUOTED-PRINTABLE", "V a\r\nb", "E"} << 0;
    // Four base64 characters decode to three bytes: "QUJD" gives "ABC".
    QTest::newRow("base64") << QByteArray("PHOTO;ENCODING=b:QUJD\n")
                            << QStringList{"P PHOTO|ENCODING=b", "V ABC", "E"} << 0;
    // A tail of three characters without padding still decodes to two bytes, so seven characters
    // give "ABCAB".
    QTest::newRow("base64 short tail") << QByteArray("PHOTO;BASE64:QUJDQUI\n")
                                       << QStringList{"P PHOTO|BASE64", "V ABCAB", "E"} << 0;
    // Extra blanks after a fold are skipped inside base64. The whole decoded value reaches the
    // handler in one "V" call, even when it is fed one byte at a time.
    QTest::newRow("base64 folded, empty line after")
        << QByteArray("PHOTO;ENCODING=BASE64:QU\r\n JD\r\n  QUJD\r\n\r\nEND:VCARD\r\n")
        << QStringList{"P PHOTO|ENCODING=BASE64", "V ABCABC", "E", "P END", "V VCARD", "E"} << 0;
    // A broken line is skipped; the lines around it are read.
    QTest::newRow("base64 single char tail")
        << QByteArray("PHOTO;ENCODING=b:QUJDQ\nNOTE:x\n")
        << QStringList{"P PHOTO|ENCODING=b", "X", "P NOTE", "V x", "E"} << 1;
    // One bad character spoils the whole folded value: the value is reported as "X" and counted
    // once, and the folded line " QUJD" is not read as a property.
    QTest::newRow("base64 bad char")
        << QByteArray("PHOTO;ENCODING=b:QU*D\r\n QUJD\r\nNOTE:x\n")
        << QStringList{"P PHOTO|ENCODING=b", "X", "P NOTE", "V x", "E"} << 1;
    // A backslash escapes ";" and "\" inside an unquoted parameter value.
    QTest::newRow("escaped semicolon in param") << QByteArray("X;A=1\\;2:v\n")
                                                << QStringList{"P X|A=1;2", "V v", "E"} << 0;
    QTest::newRow("escaped backslash in param") << QByteArray("X;A=x\\\\:v\n")
                                                << QStringList{"P X|A=x\\", "V v", "E"} << 0;
    // The expected log shows the second semicolon kept as part of the parameter name ";A".
    QTest::newRow("double semicolon") << QByteArray("X;;A=1:v\n") << QStringList{"P X|;A=1", "V v", "E"} << 0;
    // An empty parameter name drops the whole line and counts it as one error; the lines before
    // and after it are still read.
    QTest::newRow("colon after semicolon")
        << QByteArray("A:1\nX;:v\nB:2\n") << QStringList{"P A", "V 1", "E", "P B", "V 2", "E"} << 1;
    QTest::newRow("empty param value")
        << QByteArray("A:1\nX;A=:v\nB:2\n") << QStringList{"P A", "V 1", "E", "P B", "V 2", "E"} << 1;
    // The fold joins " B;C:3" to the broken X line, so the whole logical line is dropped and only
    // "B:2" is reported.
    QTest::newRow("empty param value before semicolon")
        << QByteArray("X;A=;B=1:v\r\n B;C:3\nB:2\n") << QStringList{"P B", "V 2", "E"} << 1;
    // A quoted parameter value holds ":", ";" and ","; the quotes are not kept.
    QTest::newRow("quoted param value with colon and comma")
        << QByteArray("ADR;GEO=\"geo:51.5237,-0.1585\";TYPE=home:;;221B Baker Street\n")
        << QStringList{"P ADR|GEO=geo:51.5237,-0.1585|TYPE=home", "V ;;221B Baker Street", "E"} << 0;
    QTest::newRow("quoted param value with colon and blank")
        << QByteArray("TEL;TYPE=cell;X-NOTE=\"call: evenings\":+44 20 7946 0000\n")
        << QStringList{"P TEL|TYPE=cell|X-NOTE=call: evenings", "V +44 20 7946 0000", "E"} << 0;
    // A comma inside quotes stays part of the one value, and the quotes are removed.
    QTest::newRow("quoted list") << QByteArray("TEL;TYPE=\"voice,home\":1\n")
                                 << QStringList{"P TEL|TYPE=voice,home", "V 1", "E"} << 0;
    QTest::newRow("quoted list words") << QByteArray("TEL;TYPE=\"voice\",\"ho;me\":1\n")
                                       << QStringList{"P TEL|TYPE=voice,ho;me", "V 1", "E"} << 0;
    // An empty quoted value gives an empty string, logged as "A=", and not a bare parameter.
    QTest::newRow("empty quoted value") << QByteArray("X;A=\"\";C=1:v\n") << QStringList{"P X|A=|C=1", "V v", "E"} << 0;
    // A quote counts as a delimiter only at the start of a value; after "b" it is ordinary text.
    QTest::newRow("quote inside a value is text") << QByteArray("X;A=b\"c:v\n")
                                                  << QStringList{"P X|A=b\"c", "V v", "E"} << 0;
    // A quote left open ends with its line: it cannot swallow the lines after it.
    QTest::newRow("unterminated quote")
        << QByteArray("X;A=\"open\nB:1\nC:2\n") << QStringList{"P X|A=openB", "V 1", "E", "P C", "V 2", "E"} << 0;
    // A line with no colon is skipped without being counted as an error.
    QTest::newRow("line without colon") << QByteArray("garbage\nA:1\n") << QStringList{"P A", "V 1", "E"} << 0;
    // Blanks inside a property name are removed.
    QTest::newRow("spaces in name") << QByteArray("T E L:1\n") << QStringList{"P TEL", "V 1", "E"} << 0;
    // Parameters can run on across a fold; the fold blank is not kept here, so the value is
    // "home".
    QTest::newRow("params continue on next line")
        << QByteArray("TEL;TYPE=\n home:1\n") << QStringList{"P TEL|TYPE=home", "V 1", "E"} << 0;
    // The two UTF-8 bytes pass through unchanged and are logged as two Latin-1 characters.
    QTest::newRow("bytes above 0x7f") << QByteArray("NOTE:\xc3\xa9\n")
                                      << QStringList{"P NOTE", QStringLiteral("V \u00c3\u00a9"), "E"} << 0;
}

// Piece size 0 feeds the whole input at once, 1 cuts between every byte, and 3 cuts inside names,
// escapes and CR LF pairs. errors starts at -1, so a count that is never written makes the check
// fail.
void TestVCardParser::calls()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    QFETCH(int, lineErrors);
    for (int piece : {0, 1, 3}) {
        int errors = -1;
        QCOMPARE(parse(input, piece, -1, &errors), expected);
        QCOMPARE(errors, lineErrors);
    }
}

// "keep" is the value expected with the fold blank setting -1, and "remove" the value expected
// with 0. With 0 only one blank of the continuation goes, so "two spaces" still keeps one blank. A
// fold that splits a UTF-8 lead byte from its continuation bytes never keeps the blank, whichever
// setting is used.
void TestVCardParser::foldKeepsBlankOrNot_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QString>("remove");
    QTest::newRow("one space") << QByteArray("NOTE:abc\r\n def\r\n") << "abc def" << "abcdef";
    QTest::newRow("two spaces") << QByteArray("NOTE:abc\r\n  def\r\n") << "abc  def" << "abc def";
    QTest::newRow("folded name") << QByteArray("NO\r\n TE:x\r\n") << "x" << "x";
    // A fold that cuts a UTF-8 character in two puts no blank between its bytes.
    const QString muller = QString::fromLatin1("M\xc3\xbcller;Hans");
    QTest::newRow("fold inside a character") << QByteArray("N:M\xc3\r\n \xbcller;Hans\r\n") << muller << muller;
    const QString euro = QString::fromLatin1("a\xe2\x82\xac");
    QTest::newRow("fold inside a three-byte character") << QByteArray("N:a\xe2\x82\r\n \xac\r\n") << euro << euro;
    QTest::newRow("fold after a whole character") << QByteArray("N:\xc3\xbc\r\n \xbc\r\n")
                                                  << QString::fromLatin1("\xc3\xbc \xbc") << QString::fromLatin1("\xc3\xbc\xbc");
}

// value(1) is the second logged line, the "V" line; it returns an empty string when that line is
// missing, so a short log fails the compare instead of crashing. The third check feeds one byte at
// a time with setting 0.
void TestVCardParser::foldKeepsBlankOrNot()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, keep);
    QFETCH(QString, remove);
    QCOMPARE(parse(input, 0, -1).value(1), QStringLiteral("V ") + keep);
    QCOMPARE(parse(input, 0, 0).value(1), QStringLiteral("V ") + remove);
    QCOMPARE(parse(input, 1, 0).value(1), QStringLiteral("V ") + remove);
}

// No user data or handlers are set, and the parser must still read a whole card, including encoded
// values. The single closing feed must return -1.
void TestVCardParser::withoutCallbacks()
{
    VCardParser *parser = vcardParserCreate();
    QVERIFY(parser);
    const QByteArray input("BEGIN:VCARD\nPHOTO;ENCODING=b:QUJD\nNOTE;QUOTED-PRINTABLE:a=\nb\nEND:VCARD\n");
    QCOMPARE(vcardParserFeed(parser, input.constData(), int(input.size()), 1), -1);
    QCOMPARE(QByteArray(vcardParserVersion()), QByteArray("1.0"));
    vcardParserFree(parser);
}

void TestVCardParser::longLineReleasesBuffer()
{
    // A long photo line followed by short lines: every value still arrives whole.
    QByteArray photo = QByteArray(30000, 'x').toBase64();
    // 30000 bytes encode to 40000 base64 characters, all on a single line.
    QByteArray input = "PHOTO;ENCODING=b:" + photo + "\nNOTE:after\n";
    const QStringList lines = parse(input, 0);
    // Six lines: P, V and E for PHOTO, then the same for NOTE.
    QCOMPARE(lines.size(), 6);
    // "V " plus the 30000 decoded 'x' bytes, delivered in one call.
    QCOMPARE(lines.at(1).size(), 2 + 30000);
    QCOMPARE(lines.at(4), QStringLiteral("V after"));
}

#include "TestVCardParser.moc"

// Returns a new heap object that the caller owns.
QObject *newTestVCardParser() { return new TestVCardParser; }
