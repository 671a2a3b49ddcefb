/*
 * Drives the vCard functions of VCard.h through QTest data-driven slots: each _data slot adds
 * named rows, and QTest runs the slot of the same name once per row. Parsed cards are reduced to
 * one line of text, so a whole file's result compares as a single string. cardOffsets reuses every
 * cards row to check that slicing a file at the reported offsets gives the whole-file cards.
 * roundTrip feeds the writer's output back to the parser.
 */
#include "VCard.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/mman.h>

// QTest pairs slots by name, so each _data slot must match its test slot exactly for its rows to
// reach it.
class TestVCard : public QObject
{
    Q_OBJECT

private slots:
    void cards_data();
    void cards();
    void cardOffsets_data();
    void cardOffsets();
    void params_data();
    void params();
    void text_data();
    void text();
    void parts_data();
    void parts();
    void quotedPrintable_data();
    void quotedPrintable();
    void base64Folding_data();
    void base64Folding();
    void writeCard();
    void roundTrip_data();
    void roundTrip();
    void inputAbove2GiB();
};

namespace {

// "NAME=value" per property of each card, cards separated by "|".
QString summary(const QList<QList<VCardProperty>> &cards)
{
    QStringList out;
    for (const auto &card : cards) {
        QStringList props;
        for (const VCardProperty &p : card)
            props << p.name + QLatin1Char('=') + QString::fromLatin1(p.value);
        out << props.join(QLatin1Char(','));
    }
    return out.join(QLatin1Char('|'));
}

VCardProperty valueProperty(const QByteArray &value, const QMap<QString, QString> &params = {})
{
    return VCardProperty{QStringLiteral("X"), params, value};
}

} // namespace

void TestVCard::cards_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two cards, empty line between")
        << QByteArray("BEGIN:VCARD\r\nN:a\r\nEND:VCARD\r\n\r\nBEGIN:VCARD\r\nN:b\r\nEND:VCARD\r\n") << "N=a|N=b";
    // The junk and NOTE lines outside cards are dropped, while the empty BEGIN/END pair still
    // counts as a card, hence the trailing bar.
    QTest::newRow("text outside cards ignored")
        << QByteArray("junk:1\nBEGIN:VCARD\nN:a\nEND:VCARD\nNOTE:x\nBEGIN:VCARD\nEND:VCARD\n") << "N=a|";
    QTest::newRow("names in any case") << QByteArray("begin:vcard\nn:a\nEnd:VCARD\nNOTE:x\n") << "n=a";
    QTest::newRow("group prefix stripped")
        << QByteArray("BEGIN:VCARD\nitem1.TEL;type=CELL:1\nitem1.X-ABLabel:m\nEND:VCARD\n") << "TEL=1,X-ABLabel=m";
    // A second BEGIN ends the open card, and N:c after the first END lies outside any card.
    QTest::newRow("missing END")
        << QByteArray("BEGIN:VCARD\nN:a\nBEGIN:VCARD\nN:b\nEND:VCARD\nN:c\nEND:VCARD\n") << "N=a|N=b";
    // Each of the three lines between N and NOTE is expected to be dropped alone, the card itself
    // going on.
    QTest::newRow("bad line skipped, card goes on")
        << QByteArray("BEGIN:VCARD\nN:a\nTEL;:1\nPHOTO;ENCODING=b:Q\nTEL;X=:2\nNOTE:n\nEND:VCARD\nBEGIN:VCARD\nN:b\nEND:VCARD\n")
        << "N=a,NOTE=n|N=b";
    // Under 3.0 the continuation's leading blank goes, giving abcd; the 2.1 row below keeps it.
    QTest::newRow("3.0 folding removes blank")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:ab\r\n cd\r\nEND:VCARD\r\n") << "VERSION=3.0,NOTE=abcd";
    QTest::newRow("2.1 folding keeps blank")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:ab\r\n cd\r\nEND:VCARD\r\n") << "VERSION=2.1,NOTE=ab cd";
    // The second card has no VERSION and unfolds by the 2.1 rule: the first card's 3.0 does not
    // carry over.
    QTest::newRow("version per card")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nNOTE:a\n b\nEND:VCARD\nBEGIN:VCARD\nNOTE:a\n b\nEND:VCARD\n")
        << "VERSION=3.0,NOTE=ab|NOTE=a b";
    QTest::newRow("empty file") << QByteArray() << "";
    // Older address books write VERSION last: the card still unfolds by its own version.
    QTest::newRow("3.0 VERSION last")
        << QByteArray("BEGIN:VCARD\r\nNOTE:ab\r\n cd\r\nVERSION:3.0\r\nEND:VCARD\r\nBEGIN:VCARD\r\nNOTE:ab\r\n cd\r\nEND:VCARD\r\n")
        << "NOTE=abcd,VERSION=3.0|NOTE=ab cd";
    // Without END the next BEGIN closes the card; folds both before and after the late VERSION
    // unfold by 3.0, giving abcd and ef.
    QTest::newRow("3.0 VERSION last, no END")
        << QByteArray("BEGIN:VCARD\nN:a\nNOTE:ab\n cd\nVERSION:3.0\nNOTE:e\n f\nBEGIN:VCARD\nNOTE:ab\n cd\n")
        << "N=a,NOTE=abcd,VERSION=3.0,NOTE=ef|NOTE=ab cd";
    QTest::newRow("3.0 VERSION last, end of input")
        << QByteArray("BEGIN:VCARD\nNOTE:ab\n cd\nVERSION:3.0\n") << "NOTE=abcd,VERSION=3.0";
    // A fold that cuts a UTF-8 character in two, under either rule.
    QTest::newRow("fold inside a character, 2.1")
        << QByteArray("BEGIN:VCARD\r\nN:M\xC3\r\n \xBCller;Hans\r\nEND:VCARD\r\n") << QString::fromLatin1("N=M\xC3\xBCller;Hans");
    // The 2.1 row above also expects the fold's blank dropped, so the split character is whole
    // again; here the late VERSION:3.0 gives the same bytes.
    QTest::newRow("fold inside a character, 3.0 last")
        << QByteArray("BEGIN:VCARD\r\nN:M\xC3\r\n \xBCller;Hans\r\nVERSION:3.0\r\nEND:VCARD\r\n")
        << QString::fromLatin1("N=M\xC3\xBCller;Hans,VERSION=3.0");
}

void TestVCard::cards()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QCOMPARE(summary(parseVCards(file)), expected);
}

void TestVCard::cardOffsets_data()
{
    // Besides every cards row, these rows hide a BEGIN in a value or spread it across lines, so
    // the offsets must follow the same line joining as the parser.
    cards_data();
    // The trailing = is a soft break that pulls the BEGIN line into the value, leaving one card.
    QTest::newRow("soft break swallows BEGIN")
        << QByteArray("BEGIN:VCARD\nNOTE;QUOTED-PRINTABLE:a=\nBEGIN:VCARD\nN:x\nEND:VCARD\n") << "NOTE=aBEGIN:VCARD,N=x";
    // TEL's line has no colon, so its parameters run into the BEGIN line and the value is VCARD,
    // the text after that colon.
    QTest::newRow("parameters run into the next line")
        << QByteArray("BEGIN:VCARD\nTEL;TYPE=home\nBEGIN:VCARD\nEND:VCARD\n") << "TEL=VCARD";
    QTest::newRow("BEGIN with parameters over two lines")
        << QByteArray("BEGIN;X\nY:VCARD\nN:a\nEND:VCARD\nBEGIN;A=\n1;B\r\n:VCARD\nN:b\nEND:VCARD\n") << "N=a|N=b";
    QTest::newRow("fold blank, empty line, then the rest of BEGIN")
        << QByteArray("BEGIN:VCARD\nN:a\nEND:VCARD\nBEGI\n \nN:VCARD\nN:b\nEND:VCARD\n") << "N=a|N=b";
    QTest::newRow("folded BEGIN") << QByteArray("BEGIN:VCARD\nN:a\nEND:VCARD\r\n\r\nBEG\r\n IN:VCARD\r\nN:b\r\nEND:VCARD\r\n")
                                  << "N=a|N=b";
    // Each .vcf file in the test data is expected to give the parser's own result, so these rows
    // only test that slicing agrees with the whole-file parse.
    const QDir data(QStringLiteral(TEST_DATA_DIR));
    for (const QString &name : data.entryList({QStringLiteral("*.vcf")}, QDir::Files)) {
        QFile f(data.filePath(name));
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        QTest::newRow(qPrintable(name)) << bytes << summary(parseVCards(bytes));
    }
}

// Cards parsed one at a time from their offsets are the cards of the whole file.
void TestVCard::cardOffsets()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    const QList<qsizetype> offsets = vcardCardOffsets(file);
    QList<QList<VCardProperty>> cards;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        // Each slice runs to the next offset, the last one to the end of the file, and must hold
        // exactly one card.
        const qsizetype end = i + 1 < offsets.size() ? offsets.at(i + 1) : file.size();
        const auto one = parseVCards(file.mid(offsets.at(i), end - offsets.at(i)));
        QCOMPARE(one.size(), 1);
        cards << one;
    }
    QCOMPARE(cards, parseVCards(file));
    QCOMPARE(summary(cards), expected);
}

void TestVCard::params_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("one TYPE list") << QByteArray("TEL;TYPE=home,voice:1") << "home,voice" << QStringList{"TYPE"};
    QTest::newRow("repeated type") << QByteArray("TEL;type=HOME;type=VOICE;type=pref:1") << "HOME,VOICE,pref"
                                   << QStringList{"TYPE"};
    // A bare 2.1 word becomes a key of its own and is also added to TYPE, while QUOTED-PRINTABLE
    // in the next row is only a key.
    QTest::newRow("2.1 bare") << QByteArray("TEL;HOME;VOICE:1") << "HOME,VOICE" << QStringList{"HOME", "TYPE", "VOICE"};
    QTest::newRow("encoding word is no type")
        << QByteArray("NOTE;QUOTED-PRINTABLE;charset=UTF-8:a") << "" << QStringList{"CHARSET", "QUOTED-PRINTABLE"};
}

void TestVCard::params()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, type);
    QFETCH(QStringList, keys);
    const auto cards = parseVCards("BEGIN:VCARD\n" + line + "\nEND:VCARD\n");
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.at(0).size(), 1);
    QCOMPARE(cards.at(0).at(0).params.value(QStringLiteral("TYPE")), type);
    QCOMPARE(cards.at(0).at(0).params.keys(), keys);
}

void TestVCard::text_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<bool>("unescape");
    QTest::addColumn<QString>("expected");
    QTest::newRow("utf-8") << QByteArray("K\xc3\xb6ln") << "UTF-8" << false << QStringLiteral("K\u00f6ln");
    QTest::newRow("utf-8 lower case") << QByteArray("K\xc3\xb6ln") << "utf-8" << false << QStringLiteral("K\u00f6ln");
    QTest::newRow("latin-1") << QByteArray("K\xf6ln") << "ISO-8859-1" << false << QStringLiteral("K\u00f6ln");
    QTest::newRow("windows-1250") << QByteArray("\x8a") << "windows-1250" << false << QStringLiteral("\u0160");
    QTest::newRow("shift_jis") << QByteArray("\x93\xfa") << "Shift_JIS" << false << QStringLiteral("\u65e5");
    QTest::newRow("big5") << QByteArray("\xa4\xa4") << "Big5" << false << QStringLiteral("\u4e2d");
    QTest::newRow("unknown charset: local 8-bit") << QByteArray("abc") << "X-NONE" << false << "abc";
    QTest::newRow("no charset") << QByteArray("abc") << "" << false << "abc";
    // With no CHARSET, valid UTF-8 is read as UTF-8, and the next row, which is not valid UTF-8,
    // as windows-1252.
    QTest::newRow("no charset, utf-8") << QByteArray("K\xc3\xb6ln") << "" << false << QStringLiteral("K\u00f6ln");
    QTest::newRow("no charset, windows-1252") << QByteArray("K\xf6ln \x80") << "" << false << QStringLiteral("K\u00f6ln \u20ac");
    QTest::newRow("unknown charset, windows-1252") << QByteArray("K\xf6ln") << "X-NONE" << false << QStringLiteral("K\u00f6ln");
    QTest::newRow("3.0 escapes") << QByteArray("a\\nb\\Nc\\,d\\;e\\\\f") << "" << true << "a\nb\nc,d;e\\f";
    QTest::newRow("escapes kept when not asked") << QByteArray("a\\nb") << "" << false << "a\\nb";
}

void TestVCard::text()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, charset);
    QFETCH(bool, unescape);
    QFETCH(QString, expected);
    QMap<QString, QString> params;
    // An empty column adds no CHARSET at all, unlike X-NONE, which is present but unknown.
    if (!charset.isEmpty())
        params.insert(QStringLiteral("CHARSET"), charset);
    QCOMPARE(vcardPropertyText(valueProperty(value, params), unescape), expected);
}

void TestVCard::parts_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("unescape");
    QTest::addColumn<QStringList>("expected");
    // This row expects four parts from Berg;Anna;;;, and the empty row below expects no parts, not
    // one empty part.
    QTest::newRow("trailing empties") << QByteArray("Berg;Anna;;;") << false << QStringList{"Berg", "Anna", "", ""};
    QTest::newRow("inner empty") << QByteArray("a;;c") << false << QStringList{"a", "", "c"};
    QTest::newRow("empty") << QByteArray() << false << QStringList{};
    QTest::newRow("leading empty") << QByteArray(";x") << false << QStringList{"", "x"};
    QTest::newRow("escaped separator") << QByteArray("a\\;b;c\\\\") << false << QStringList{"a;b", "c\\"};
    // Without unescape the backslash before n is dropped and the letter kept, giving anb; with it,
    // as in the next row, \n becomes a line break.
    QTest::newRow("2.1 backslash n") << QByteArray("a\\nb") << false << QStringList{"anb"};
    QTest::newRow("3.0 line break") << QByteArray(";;Main St 1\\nFlat 2;Town") << true
                                    << QStringList{"", "", "Main St 1\nFlat 2", "Town"};
}

void TestVCard::parts()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, unescape);
    QFETCH(QStringList, expected);
    QCOMPARE(vcardPropertyParts(valueProperty(value), unescape), expected);
}

void TestVCard::quotedPrintable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("space") << QByteArray("a ") << 0 << QByteArray("a=20");
    QTest::newRow("equals") << QByteArray("=") << 0 << QByteArray("=3D");
    QTest::newRow("high byte") << QByteArray("\xc3") << 0 << QByteArray("=C3");
    QTest::newRow("line break") << QByteArray("\r\n") << 0 << QByteArray("=0D=0A");
    // Each chunk ends in a soft break, = then CRLF and a fold blank, after the last chunk too.
    QTest::newRow("limit 6") << QByteArray("abcdef") << 6 << QByteArray("abc=\r\n def=\r\n ");
}

void TestVCard::quotedPrintable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    QFETCH(QByteArray, expected);
    QCOMPARE(quotedPrintableEncode(bytes, limit), expected);
}

void TestVCard::base64Folding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("short") << QByteArray("ABC") << QByteArray("QUJD");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // 60 bytes give 80 base64 characters: the first 75, then CRLF and a blank, then the last 5.
    const QByteArray text = QByteArray(60, 'z').toBase64();
    QTest::newRow("60 bytes") << QByteArray(60, 'z') << text.left(75) + "\r\n " + text.mid(75);
}

void TestVCard::base64Folding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(foldBase64(bytes, 75), expected);
}

void TestVCard::writeCard()
{
    QCOMPARE(writeVCard({}), QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n"));
    VCardProperty note{QStringLiteral("NOTE"),
                       {{QStringLiteral("ENCODING"), QStringLiteral("QUOTED-PRINTABLE")},
                        {QStringLiteral("CHARSET"), QStringLiteral("UTF-8")},
                        {QStringLiteral("X"), QString()}},
                       "a=20b"};
    // The writer is expected to sort parameters by name, write X= for the empty value and copy
    // a=20b unchanged rather than encode it again.
    QCOMPARE(writeVCard({note}),
             QByteArray("BEGIN:VCARD\r\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;X=:a=20b\r\nEND:VCARD\r\n"));
}

void TestVCard::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("limit");
    const QByteArray note("Line one\r\nK\xc3\xb6ln; a=b \\ end ");
    QTest::newRow("plain") << QByteArray("Anna Berg") << "" << 0;
    QTest::newRow("quoted-printable") << note << "QUOTED-PRINTABLE" << 0;
    // soft line breaks of our own writer read back without a trace
    QTest::newRow("quoted-printable, limit 20") << note << "QUOTED-PRINTABLE" << 20;
    QByteArray photo;
    for (int i = 0; i < 300; ++i)
        photo += char(i * 7);
    QTest::newRow("base64") << photo << "B" << 0;
}

void TestVCard::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(int, limit);
    for (const QByteArray version : {"2.1", "3.0"}) {
        VCardProperty p{QStringLiteral("NOTE"), {{QStringLiteral("TYPE"), QStringLiteral("work")}}, bytes};
        if (encoding == QLatin1String("B")) {
            p.value = foldBase64(bytes, 75);
            p.params.insert(QStringLiteral("ENCODING"), encoding);
        } else if (!encoding.isEmpty()) {
            p.value = quotedPrintableEncode(bytes, limit);
            p.params.insert(QStringLiteral("ENCODING"), encoding);
        }
        const QList<VCardProperty> card{VCardProperty{QStringLiteral("VERSION"), {}, version}, p};
        // Writing the card twice and checking the second copy shows that the end of one written
        // card, soft breaks included, does not reach into the next.
        const auto read = parseVCards(writeVCard(card) + writeVCard(card));
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.at(1).size(), 2);
        QCOMPARE(read.at(1).at(1).name, p.name);
        // Parameters come back as written, ENCODING included, while the value is expected decoded
        // to the original bytes.
        QCOMPARE(read.at(1).at(1).params, p.params);
        QCOMPARE(read.at(1).at(1).value, bytes);
    }
}

// An int counts at most 2 GiB of input: a larger file must be read whole, not cut. The bytes in
// between are an unreadable line of zero bytes, which the mapping gives without using memory.
void TestVCard::inputAbove2GiB()
{
    // 2^31 + 4096 = 2147487744 bytes, one page more than 2^31.
    const size_t page = 4096;
    const qsizetype size = (qsizetype(1) << 31) + qsizetype(page);
    // Read-only zeros, mapped in one go (a fault per page takes seconds on some systems), with
    // a writable first and last page for the cards.
    void *memory = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED)
        QSKIP("no address space for the input");
    char *bytes = static_cast<char *>(memory);
    // Only the first and last pages become writable for the text; the zeros between are never
    // written.
    QVERIFY(mprotect(bytes, page, PROT_READ | PROT_WRITE) == 0);
    QVERIFY(mprotect(bytes + size - page, page, PROT_READ | PROT_WRITE) == 0);
    // The line starting X;: runs through every zero byte up to the tail's line break, so the
    // parser must step over one line of about 2 GiB.
    const QByteArray head("BEGIN:VCARD\nN:a\nEND:VCARD\nX;:");
    const QByteArray tail("\nBEGIN:VCARD\nN:b\nEND:VCARD\n");
    memcpy(bytes, head.constData(), size_t(head.size()));
    memcpy(bytes + size - tail.size(), tail.constData(), size_t(tail.size()));
    // fromRawData does not copy, so the mapping must outlive input; munmap follows the last use.
    const QByteArray input = QByteArray::fromRawData(bytes, size);
    QCOMPARE(summary(parseVCards(input)), QStringLiteral("N=a|N=b"));
    // The tail is 27 bytes and opens with the line break ending the X line, so the second card
    // starts at size - 26.
    QCOMPARE(vcardCardOffsets(input), (QList<qsizetype>{0, size - tail.size() + 1}));
    munmap(memory, size_t(size));
}

#include "TestVCard.moc"

// Factory for a test runner, which owns and deletes the returned object.
QObject *newTestVCard() { return new TestVCard; }
