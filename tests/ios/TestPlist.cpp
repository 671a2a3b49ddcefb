/*
 * Tests for the Plist wrapper around libplist: values are built in memory, written to XML or
 * binary, read back through fromData and compared, and accessors are checked on wrong kinds,
 * missing nodes and out-of-range indices. Helpers in the anonymous namespace assemble binary
 * property lists byte by byte (header, objects, offset table, trailer), so that malformed,
 * self-referring and deeply nested input can reach the parser. Ownership is exercised through the
 * bool given to each constructor and through copies of a Plist that share one node. Each _data
 * slot fills the table rows for the slot of the same name without the suffix.
 */
#include "Plist.h"

#include <QtTest>

#include <cstdlib>

namespace {

// Builds a UTC instant for expected values; QDateTime equality compares instants, so these also
// equal local-time results of the same moment.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Uses libplist's binary writer; its buffer is copied into the QByteArray before plist_to_bin_free
// releases it, so the result outlives the buffer.
QByteArray toBinary(const Plist &value)
{
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(value.node(), &bin, &length);
    const QByteArray bytes(bin, int(length));
    plist_to_bin_free(bin);
    return bytes;
}

// A tree holding one of every value kind, built the way messages are: owned root, lent leaves.
Plist sampleTree()
{
    // The root alone is created with true; each leaf is created with false and placed under the
    // root below.
    Plist root = Plist::newDict(true);
    Plist s = Plist::fromString(QStringLiteral("Zoë 😀 <b>&amp;</b>"), false);
    // 2^64 − 1, the largest unsigned 64-bit value; any signed path would read it back as −1 and
    // fail the comparison in checkSampleTree.
    Plist n = Plist::fromUInt64(Q_UINT64_C(18446744073709551615), false);
    Plist r = Plist::fromDouble(2.5, false);
    Plist b = Plist::fromBool(true, false);
    // 1960 lies before the 2001 epoch that the date rows below use, so its stored seconds are
    // negative.
    Plist d = Plist::fromDateTime(utc(1960, 5, 1), false);
    // The explicit length 4 keeps the leading and trailing zero bytes, which a C-string length
    // would cut at the first byte.
    Plist bytes = Plist::fromByteArray(QByteArray("\x00\x01\xff\x00", 4), false);
    Plist list = Plist::newArray(false);
    Plist e1 = Plist::fromString(QStringLiteral("one"), false);
    Plist e2 = Plist::fromString(QStringLiteral("two"), false);
    list.append(e1).append(e2);
    // Seven keys in total, one of them Cyrillic; checkSampleTree expects exactly that count.
    root.setDictItem(QStringLiteral("string"), s)
        .setDictItem(QStringLiteral("uint"), n)
        .setDictItem(QStringLiteral("real"), r)
        .setDictItem(QStringLiteral("bool"), b)
        .setDictItem(QStringLiteral("date"), d)
        .setDictItem(QStringLiteral("data"), bytes)
        .setDictItem(QStringLiteral("ключ"), list);
    return root;
}

// QCOMPARE and QVERIFY inside this helper return from the helper only, so a failure is recorded
// and the caller goes on to its next step.
void checkSampleTree(const Plist &root)
{
    QVERIFY(root.isDict());
    QCOMPARE(root.dictSize(), 7);
    QCOMPARE(root.dictItem(QStringLiteral("string")).toString(), QStringLiteral("Zoë 😀 <b>&amp;</b>"));
    QCOMPARE(root.dictItem(QStringLiteral("uint")).toUInt64(), Q_UINT64_C(18446744073709551615));
    QCOMPARE(root.dictItem(QStringLiteral("real")).toDouble(), 2.5);
    QCOMPARE(root.dictItem(QStringLiteral("bool")).toBool(), true);
    QCOMPARE(root.dictItem(QStringLiteral("date")).toDateTime(), utc(1960, 5, 1));
    QCOMPARE(root.dictItem(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff\x00", 4));
    const Plist list = root.dictItem(QStringLiteral("ключ"));
    QCOMPARE(list.arraySize(), 2);
    QCOMPARE(list.arrayItem(1).toString(), QStringLiteral("two"));
}

// Fills from the end, so the low `size` bytes come out most significant first: bigEndian(0x0102,
// 4) gives 00 00 01 02; higher bytes that do not fit are dropped.
QByteArray bigEndian(quint64 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xFF);
    return bytes;
}

// A binary property list made of the given objects (already encoded, references 4 bytes wide).
QByteArray binaryPlist(const QList<QByteArray> &objects, int top = 0)
{
    // The header takes eight bytes, so the first object's offset entry is 8.
    QByteArray bytes("bplist00");
    QByteArray table;
    for (const QByteArray &object : objects) {
        // Each entry is the object's start offset, taken before the object is appended.
        table += bigEndian(quint64(bytes.size()), 4);
        bytes += object;
    }
    const quint64 tableOffset = quint64(bytes.size());
    bytes += table;
    // The 32-byte trailer: six unused bytes, offset width 4, reference width 4, then object count,
    // top object index and table offset as 8-byte integers.
    bytes += QByteArray(6, '\0') + char(4) + char(4) + bigEndian(quint64(objects.size()), 8)
        + bigEndian(quint64(top), 8) + bigEndian(tableOffset, 8);
    return bytes;
}

QByteArray ref(int index)
{
    return bigEndian(quint64(index), 4);
}

// A string object in the UTF-16 form a phone writes for text outside ASCII.
QByteArray utf16Object(const QString &text)
{
    // The character count is ORed into the marker byte, so it has to fit beside it; the texts
    // passed here have five and four code units, each written as two big-endian bytes.
    QByteArray bytes(1, char(0x60 | text.size()));
    for (QChar c : text)
        bytes += bigEndian(c.unicode(), 2);
    return bytes;
}

// Containers nested `depth` deep; the innermost is an empty array.
QByteArray deepBinary(int depth)
{
    QList<QByteArray> objects;
    // Object i is a one-element array referring to object i + 1, so `depth` objects give `depth`
    // levels.
    for (int i = 0; i < depth - 1; ++i)
        objects << (char(0xA1) + ref(i + 1));
    // An empty array ends the chain without a further reference.
    objects << QByteArray(1, char(0xA0));
    return binaryPlist(objects);
}

QByteArray deepXml(int depth)
{
    QByteArray bytes("<?xml version=\"1.0\"?><plist version=\"1.0\">");
    // Even levels open an array, odd ones a dict with key k, and the closing loop walks back with
    // the same parity: depth 3 gives <array><dict><key>k</key><array></array></dict></array>.
    for (int i = 0; i < depth; ++i)
        bytes += (i % 2) ? "<dict><key>k</key>" : "<array>";
    for (int i = depth - 1; i >= 0; --i)
        bytes += (i % 2) ? "</dict>" : "</array>";
    return bytes + "</plist>";
}

} // namespace

class TestPlist : public QObject
{
    Q_OBJECT

private slots:
    void roundTrips();
    void parsing_data();
    void parsing();
    void readDates_data();
    void readDates();
    void writeDates_data();
    void writeDates();
    void farDatesSurvive_data();
    void farDatesSurvive();
    void accessorsOnOtherKinds_data();
    void accessorsOnOtherKinds();
    void outOfRangeViews();
    void insertionHandsNodeOver();
    void appendToNonArrayKeepsOwnership();
    void setDictItemReplaces();
    void toMapGivesOwningCopies();
    void receivedNodeBelongsToAllCopies();
    void nulEndsStringsAndKeys_data();
    void nulEndsStringsAndKeys();
    void keysKeepTheirText();
    void deepNestingIsRefused_data();
    void deepNestingIsRefused();
};

void TestPlist::roundTrips()
{
    const Plist tree = sampleTree();
    checkSampleTree(tree);

    const QString xml = tree.toXml();
    // The string value holds markup; its escaped form must appear, or the raw <b> would be read
    // back as an element.
    QVERIFY(xml.contains(QStringLiteral("&lt;b&gt;")));
    // The XML text and the binary bytes below are both given to fromData, and each must give back
    // the same tree.
    checkSampleTree(Plist::fromData(xml.toUtf8(), true));

    const QByteArray bin = toBinary(tree);
    QVERIFY(bin.startsWith("bplist00"));
    checkSampleTree(Plist::fromData(bin, true));

    checkSampleTree(tree.copy(true));
}

void TestPlist::parsing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parsed");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("magic alone goes to the XML parser") << QByteArray("bplist00") << false;
    QTest::newRow("binary header, garbage body") << QByteArray("bplist00\x01\x02\x03garbage-garbage-garbage") << false;
    QTest::newRow("not a plist") << QByteArray("hello, world, this is no property list") << false;
    QTest::newRow("truncated XML") << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>") << false;
    QTest::newRow("XML string") << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>") << true;
    QTest::newRow("binary") << toBinary(Plist::fromString(QStringLiteral("x"), true)) << true;
}

void TestPlist::parsing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parsed);
    const Plist value = Plist::fromData(bytes, true);
    // A null result stands for a failed parse; only the last two rows expect a value.
    QCOMPARE(!value.isNull(), parsed);
    // What a backup reader does with whatever it got: never fails.
    QCOMPARE(value.dictItem(QStringLiteral("Device Name")).toString(), QString());
    // Only the two rows that parse hold the string x.
    if (parsed)
        QCOMPARE(value.toString(), QStringLiteral("x"));
}

void TestPlist::readDates_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("micro");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("epoch plus half a second") << 0 << 500000 << utc(2001, 1, 1, 0, 0, 0, 500);
    // −1283472000 s counted from 2001-01-01 UTC reaches 1960-05-01.
    QTest::newRow("1960") << -1283472000 << 0 << utc(1960, 5, 1);
    // 388972800 s is 4502 days × 86400: twelve years with three leap days (4383 days) plus 119
    // days to 30 April.
    QTest::newRow("2013") << 388972800 << 0 << utc(2013, 4, 30);
    // The library hands the fraction of a negative date out as a positive count.
    QTest::newRow("before the epoch with a fraction") << -5 << -500000 << utc(2000, 12, 31, 23, 59, 54, 500);
}

void TestPlist::readDates()
{
    QFETCH(int, seconds);
    QFETCH(int, micro);
    QFETCH(QDateTime, expected);
    // Built directly with libplist from the raw pair rather than through fromDateTime, and created
    // with true.
    const Plist date(plist_new_date(seconds, micro), true);
    const QDateTime read = date.toDateTime();
    QCOMPARE(read, expected);
    // The value comes back in local time; the instant comparison above cannot see the spec, so it
    // is checked on its own.
    QCOMPARE(read.timeSpec(), Qt::LocalTime);
}

void TestPlist::writeDates_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<int>("seconds");

    QTest::newRow("1960") << utc(1960, 5, 1) << -1283472000;
    QTest::newRow("2013") << utc(2013, 4, 30) << 388972800;
    QTest::newRow("fraction dropped") << utc(2013, 4, 30, 0, 0, 0, 750) << 388972800;
    // The instant is −1283471999.25 s, yet −1283472000 is expected: the fraction is cut toward the
    // earlier second, before the epoch as after it.
    QTest::newRow("fraction dropped before the epoch") << utc(1960, 5, 1, 0, 0, 0, 750) << -1283472000;
    // The same instant in local time gives the same seconds, so no zone offset enters the stored
    // value.
    QTest::newRow("local time is its instant") << utc(2013, 4, 30).toLocalTime() << 388972800;
}

void TestPlist::writeDates()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(int, seconds);
    const Plist date = Plist::fromDateTime(dateTime, true);
    QVERIFY(date.isDate());
    int32_t s = 0, u = 0;
    plist_get_date_val(date.node(), &s, &u);
    QCOMPARE(int(s), seconds);
    // Every row expects a zero microsecond part, whatever fraction the QDateTime held.
    QCOMPARE(int(u), 0);
}

void TestPlist::farDatesSurvive_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::newRow("grandmother's birthday, 1920") << utc(1920, 5, 1);
    QTest::newRow("1900") << utc(1900, 1, 1, 12, 30, 15);
    QTest::newRow("2100") << utc(2100, 2, 3, 4, 5, 6);
}

void TestPlist::farDatesSurvive()
{
    // Beyond the 32-bit seconds of the library interface; through XML and binary.
    QFETCH(QDateTime, dateTime);
    // 32-bit seconds reach only about 68 years either side of 2001; 1920, 1900 and 2100 all lie
    // outside, yet the value and both serialised forms must keep them.
    const Plist date = Plist::fromDateTime(dateTime, true);
    QVERIFY(date.isDate());
    QCOMPARE(date.toDateTime(), dateTime);
    Plist dict = Plist::newDict(true);
    // A copy created with false goes into dict, so date keeps its own node.
    Plist item = date.copy(false);
    dict.setDictItem(QStringLiteral("d"), item);
    QCOMPARE(Plist::fromData(dict.toXml().toUtf8(), true).dictItem(QStringLiteral("d")).toDateTime(), dateTime);
    QCOMPARE(Plist::fromData(toBinary(dict), true).dictItem(QStringLiteral("d")).toDateTime(), dateTime);
}

void TestPlist::accessorsOnOtherKinds_data()
{
    QTest::addColumn<Plist>("value");
    QTest::newRow("no node") << Plist();
    QTest::newRow("null") << Plist::null(true);
    QTest::newRow("uint") << Plist::fromUInt64(7, true);
    QTest::newRow("real") << Plist::fromDouble(1.5, true);
    QTest::newRow("array") << Plist::newArray(true);
    // A failed parse must behave like a Plist with no node.
    QTest::newRow("parse failure") << Plist::fromData("garbage", true);
}

void TestPlist::accessorsOnOtherKinds()
{
    QFETCH(Plist, value);
    // Each accessor must return its empty value for a kind it does not read.
    QCOMPARE(value.toString(), QString());
    QCOMPARE(value.toBool(), false);
    QCOMPARE(value.toDateTime(), QDateTime());
    QCOMPARE(value.toByteArray(), QByteArray());
    QCOMPARE(value.dictSize(), 0);
    QVERIFY(value.dictItem(QStringLiteral("key")).isNull());
    QVERIFY(value.toMap().isEmpty());
    // Skipped for the rows whose kind this accessor does read.
    if (!value.isUInt())
        QCOMPARE(value.toUInt64(), quint64(0));
    if (!value.isReal())
        QCOMPARE(value.toDouble(), 0.0);
    if (!value.isArray()) {
        QCOMPARE(value.arraySize(), 0);
        QVERIFY(value.arrayItem(0).isNull());
    }
    // Only the Plist without any node must give an empty XML string.
    if (value.node() == nullptr)
        QCOMPARE(value.toXml(), QString());
}

void TestPlist::outOfRangeViews()
{
    Plist array = Plist::newArray(true);
    for (int i = 0; i < 3; ++i) {
        Plist item = Plist::fromUInt64(quint64(i), false);
        array.append(item);
    }
    QCOMPARE(array.arraySize(), 3);
    QCOMPARE(array.arrayItem(2).toUInt64(), quint64(2));
    // Indices past the end and negative ones both give a null view, as does a key lookup on an
    // array.
    QVERIFY(array.arrayItem(5).isNull());
    QVERIFY(array.arrayItem(-1).isNull());
    QVERIFY(array.dictItem(QStringLiteral("0")).isNull());
}

void TestPlist::insertionHandsNodeOver()
{
    // Both copies and the array must not free the node twice: a double free aborts the test.
    {
        Plist array = Plist::newArray(true);
        Plist item = Plist::fromString(QStringLiteral("shared"), true);
        // other shares item's node; after the append the array holds that same node, and leaving
        // the block must free it once.
        Plist other = item;
        array.append(other);
        QCOMPARE(item.node(), array.arrayItem(0).node());
        QCOMPARE(other.node(), item.node());
    }
    {
        Plist array = Plist::newArray(true);
        {
            // item is destroyed when this block ends, while the array keeps and later reads its
            // node.
            Plist item = Plist::fromString(QStringLiteral("outlives its value"), true);
            array.append(item);
        }
        QCOMPARE(array.arrayItem(0).toString(), QStringLiteral("outlives its value"));
    }
}

void TestPlist::appendToNonArrayKeepsOwnership()
{
    Plist dict = Plist::newDict(true);
    Plist item = Plist::fromString(QStringLiteral("kept"), true);
    // append on a dict adds nothing and leaves item as it was, so it can still go into array
    // below.
    dict.append(item);
    QCOMPARE(dict.dictSize(), 0);
    QCOMPARE(item.toString(), QStringLiteral("kept"));
    // Still its own: it can go into a real container afterwards.
    Plist array = Plist::newArray(true);
    array.append(item);
    QCOMPARE(array.arrayItem(0).toString(), QStringLiteral("kept"));

    Plist text = Plist::fromString(QStringLiteral("not a dict"), true);
    Plist value = Plist::fromString(QStringLiteral("v"), true);
    // setDictItem on a string likewise leaves value readable.
    text.setDictItem(QStringLiteral("k"), value);
    QCOMPARE(value.toString(), QStringLiteral("v"));
}

void TestPlist::setDictItemReplaces()
{
    Plist dict = Plist::newDict(true);
    Plist first = Plist::fromString(QStringLiteral("first"), false);
    Plist second = Plist::fromString(QStringLiteral("second"), false);
    // The second call with the same key replaces the first, so one entry remains.
    dict.setDictItem(QStringLiteral("key"), first).setDictItem(QStringLiteral("key"), second);
    QCOMPARE(dict.dictSize(), 1);
    QCOMPARE(dict.dictItem(QStringLiteral("key")).toString(), QStringLiteral("second"));
    QCOMPARE(dict.toMap().keys(), QStringList{QStringLiteral("key")});
}

void TestPlist::toMapGivesOwningCopies()
{
    QMap<QString, Plist> map;
    {
        const Plist tree = sampleTree();
        // The map's values must stay readable after tree is destroyed at the end of this block.
        map = tree.toMap();
    }
    QCOMPARE(map.size(), 7);
    QCOMPARE(map.value(QStringLiteral("string")).toString(), QStringLiteral("Zoë 😀 <b>&amp;</b>"));
    QCOMPARE(map.value(QStringLiteral("ключ")).arrayItem(0).toString(), QStringLiteral("one"));
    // QMap orders keys by QString comparison, so bool comes first of the seven keys.
    QCOMPARE(map.firstKey(), QStringLiteral("bool"));
}

void TestPlist::receivedNodeBelongsToAllCopies()
{
    const Plist received = Plist::null(true);
    const Plist copy = received;
    QVERIFY(copy.isNull());
    *received.nodeSlot() = plist_new_string("arrived");
    QCOMPARE(copy.toString(), QStringLiteral("arrived"));
}

void TestPlist::nulEndsStringsAndKeys_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Key and value each hold a NUL; both rows must read back only the text before it.
    const QString key = QStringLiteral("An") + QChar(0) + QStringLiteral("né");
    const QString value = QStringLiteral("Zo") + QChar(0) + QStringLiteral("ë");
    QTest::newRow("binary, UTF-16 with NUL in key and value")
        << binaryPlist({QByteArray("\xD1") + ref(1) + ref(2), utf16Object(key), utf16Object(value)});
    QTest::newRow("XML, raw NUL in key and value")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                      "<key>An~n\xC3\xA9</key><string>Zo~\xC3\xAB</string></dict></plist>")
               .replace('~', '\0');
}

void TestPlist::nulEndsStringsAndKeys()
{
    // A contact named with a NUL must not end the program: the text ends at the NUL, for the
    // key as for the library's own key lookup.
    QFETCH(QByteArray, bytes);
    const Plist dict = Plist::fromData(bytes, true);
    QVERIFY(dict.isDict());
    QCOMPARE(dict.dictSize(), 1);
    const QMap<QString, Plist> map = dict.toMap();
    // The key is cut to An, the same key dictItem finds on the next lines.
    QCOMPARE(map.keys(), QStringList{QStringLiteral("An")});
    QCOMPARE(map.first().toString(), QStringLiteral("Zo"));
    QCOMPARE(dict.dictItem(QStringLiteral("An")).toString(), QStringLiteral("Zo"));
}

void TestPlist::keysKeepTheirText()
{
    // Keys are read through their XML form: what that form escapes comes back as written.
    const QString key = QStringLiteral("<a href=\"x\">&amp; ]]> 'q' 😀 ключ</a>");
    Plist dict = Plist::newDict(true);
    Plist value = Plist::fromUInt64(1, false);
    dict.setDictItem(key, value);
    QCOMPARE(dict.toMap().keys(), QStringList{key});
    QCOMPARE(Plist::fromData(toBinary(dict), true).toMap().keys(), QStringList{key});
}

void TestPlist::deepNestingIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parsed");

    QTest::newRow("binary, 100 levels") << deepBinary(100) << true;
    QTest::newRow("binary, 500 levels") << deepBinary(500) << true;
    // 500 levels parse and 100 000 do not, for binary as for XML, so the depth limit lies between
    // them.
    QTest::newRow("binary, 100 000 levels") << deepBinary(100000) << false;
    // The array refers to itself, which would nest without end; it must be refused.
    QTest::newRow("binary, array holding itself") << binaryPlist({char(0xA1) + ref(0)}) << false;
    // Reference 7 where only one object exists.
    QTest::newRow("binary, reference out of range") << binaryPlist({char(0xA1) + ref(7)}) << false;
    // One object referred to from many places is no deeper for it.
    QByteArray manyRefs = QByteArray("\xAF\x11") + bigEndian(300, 2);
    for (int i = 0; i < 300; ++i)
        manyRefs += ref(1);
    const QList<QByteArray> shared{manyRefs, char(0xA1) + ref(2), QByteArray(1, char(0xA0))};
    QTest::newRow("binary, shared child") << binaryPlist(shared) << true;
    QTest::newRow("XML, 100 levels") << deepXml(100) << true;
    QTest::newRow("XML, 100 000 levels") << deepXml(100000) << false;
    // Twenty thousand sibling containers on one level must parse: a count of containers alone does
    // not make the input deep.
    QTest::newRow("XML, many flat containers")
        << QByteArray("<plist><array>") + QByteArray("<array></array><dict/>").repeated(20000)
            + "</array></plist>"
        << true;
    QTest::newRow("XML, end tags in a comment do not hide depth")
        << deepXml(100000).replace("<array>", "<array><!-- </array></dict> -->") << false;
}

void TestPlist::deepNestingIsRefused()
{
    // The library reads by recursion; a crafted backup file must not overflow the stack.
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parsed);
    const Plist value = Plist::fromData(bytes, true);
    // Only whether a value came back is compared; an overflowing parse would end the run before
    // this line.
    QCOMPARE(!value.isNull(), parsed);
}

// Runs without a GUI application, since nothing here creates widgets.
QTEST_GUILESS_MAIN(TestPlist)
#include "TestPlist.moc"
