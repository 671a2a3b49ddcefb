#include "Plist.h"

#include <QtTest>

#include <cstdlib>

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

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
    Plist root = Plist::newDict(true);
    Plist s = Plist::fromString(QStringLiteral("Zoë 😀 <b>&amp;</b>"), false);
    Plist n = Plist::fromUInt64(Q_UINT64_C(18446744073709551615), false);
    Plist r = Plist::fromDouble(2.5, false);
    Plist b = Plist::fromBool(true, false);
    Plist d = Plist::fromDateTime(utc(1960, 5, 1), false);
    Plist bytes = Plist::fromByteArray(QByteArray("\x00\x01\xff\x00", 4), false);
    Plist list = Plist::newArray(false);
    Plist e1 = Plist::fromString(QStringLiteral("one"), false);
    Plist e2 = Plist::fromString(QStringLiteral("two"), false);
    list.append(e1).append(e2);
    root.setDictItem(QStringLiteral("string"), s)
        .setDictItem(QStringLiteral("uint"), n)
        .setDictItem(QStringLiteral("real"), r)
        .setDictItem(QStringLiteral("bool"), b)
        .setDictItem(QStringLiteral("date"), d)
        .setDictItem(QStringLiteral("data"), bytes)
        .setDictItem(QStringLiteral("ключ"), list);
    return root;
}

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
};

void TestPlist::roundTrips()
{
    const Plist tree = sampleTree();
    checkSampleTree(tree);

    const QString xml = tree.toXml();
    QVERIFY(xml.contains(QStringLiteral("&lt;b&gt;")));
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
    QCOMPARE(!value.isNull(), parsed);
    // What a backup reader does with whatever it got: never fails.
    QCOMPARE(value.dictItem(QStringLiteral("Device Name")).toString(), QString());
    if (parsed)
        QCOMPARE(value.toString(), QStringLiteral("x"));
}

void TestPlist::readDates_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("micro");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("epoch plus half a second") << 0 << 500000 << utc(2001, 1, 1, 0, 0, 0, 500);
    QTest::newRow("1960") << -1283472000 << 0 << utc(1960, 5, 1);
    QTest::newRow("2013") << 388972800 << 0 << utc(2013, 4, 30);
    // The library hands the fraction of a negative date out as a positive count.
    QTest::newRow("before the epoch with a fraction") << -5 << -500000 << utc(2000, 12, 31, 23, 59, 54, 500);
}

void TestPlist::readDates()
{
    QFETCH(int, seconds);
    QFETCH(int, micro);
    QFETCH(QDateTime, expected);
    const Plist date(plist_new_date(seconds, micro), true);
    const QDateTime read = date.toDateTime();
    QCOMPARE(read, expected);
    QCOMPARE(read.timeSpec(), Qt::LocalTime);
}

void TestPlist::writeDates_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<int>("seconds");

    QTest::newRow("1960") << utc(1960, 5, 1) << -1283472000;
    QTest::newRow("2013") << utc(2013, 4, 30) << 388972800;
    QTest::newRow("fraction dropped") << utc(2013, 4, 30, 0, 0, 0, 750) << 388972800;
    QTest::newRow("fraction dropped before the epoch") << utc(1960, 5, 1, 0, 0, 0, 750) << -1283472000;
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
    const Plist date = Plist::fromDateTime(dateTime, true);
    QVERIFY(date.isDate());
    QCOMPARE(date.toDateTime(), dateTime);
    Plist dict = Plist::newDict(true);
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
    QTest::newRow("parse failure") << Plist::fromData("garbage", true);
}

void TestPlist::accessorsOnOtherKinds()
{
    QFETCH(Plist, value);
    QCOMPARE(value.toString(), QString());
    QCOMPARE(value.toBool(), false);
    QCOMPARE(value.toDateTime(), QDateTime());
    QCOMPARE(value.toByteArray(), QByteArray());
    QCOMPARE(value.dictSize(), 0);
    QVERIFY(value.dictItem(QStringLiteral("key")).isNull());
    QVERIFY(value.toMap().isEmpty());
    if (!value.isUInt())
        QCOMPARE(value.toUInt64(), quint64(0));
    if (!value.isReal())
        QCOMPARE(value.toDouble(), 0.0);
    if (!value.isArray()) {
        QCOMPARE(value.arraySize(), 0);
        QVERIFY(value.arrayItem(0).isNull());
    }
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
        Plist other = item;
        array.append(other);
        QCOMPARE(item.node(), array.arrayItem(0).node());
        QCOMPARE(other.node(), item.node());
    }
    {
        Plist array = Plist::newArray(true);
        {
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
    dict.append(item);
    QCOMPARE(dict.dictSize(), 0);
    QCOMPARE(item.toString(), QStringLiteral("kept"));
    // Still its own: it can go into a real container afterwards.
    Plist array = Plist::newArray(true);
    array.append(item);
    QCOMPARE(array.arrayItem(0).toString(), QStringLiteral("kept"));

    Plist text = Plist::fromString(QStringLiteral("not a dict"), true);
    Plist value = Plist::fromString(QStringLiteral("v"), true);
    text.setDictItem(QStringLiteral("k"), value);
    QCOMPARE(value.toString(), QStringLiteral("v"));
}

void TestPlist::setDictItemReplaces()
{
    Plist dict = Plist::newDict(true);
    Plist first = Plist::fromString(QStringLiteral("first"), false);
    Plist second = Plist::fromString(QStringLiteral("second"), false);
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
        map = tree.toMap();
    }
    QCOMPARE(map.size(), 7);
    QCOMPARE(map.value(QStringLiteral("string")).toString(), QStringLiteral("Zoë 😀 <b>&amp;</b>"));
    QCOMPARE(map.value(QStringLiteral("ключ")).arrayItem(0).toString(), QStringLiteral("one"));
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

QTEST_GUILESS_MAIN(TestPlist)
#include "TestPlist.moc"
