/*
 * Runs each item formatter against a table of test rows. Each row pairs a formatter function
 * pointer with the raw data columns of one entity and the exact text the formatter must return.
 * itemText builds the entity with make and compares the formatter's output with the expected text.
 * unknownCodeLeavesTableAlone checks that formatting a code that is absent from the phone label
 * table leaves that shared table unchanged. The rows fix how a custom label in data3 overrides the
 * typed code in data2, how empty or missing values print, and which formatters emit HTML.
 */
#include "EntityItemFormatters.h"
#include "EntityLabels.h"

#include <QDateTime>
#include <QLocale>
#include <QtTest>

using namespace pim;

// Without this declaration QTest::addColumn and QFETCH cannot store the function-pointer type in
// the test table.
Q_DECLARE_METATYPE(EntityItemFormatter)

namespace {
// Id 7 and source "src" are fixed, so every row differs only in its values map.
Entity make(const QVariantMap &values)
{
    Entity e(7, QStringLiteral("src"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        e.values.insert(it.key(), it.value());
    return e;
}
} // namespace

class TestEntityItemFormatters : public QObject
{
    Q_OBJECT
private slots:
    void itemText_data();
    void itemText();
    void unknownCodeLeavesTableAlone();
};

void TestEntityItemFormatters::itemText_data()
{
    QTest::addColumn<EntityItemFormatter>("formatter");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("expected");

    // The expected date text comes from the system locale at run time, so the birthday rows pass
    // whatever the machine's locale is.
    const QString birthday = QLocale::system().toString(QDate(1980, 5, 17), QLocale::ShortFormat);

    QTest::newRow("phone typed") << &formatPhoneItem
        << QVariantMap{{"data1", "555 0100"}, {"data2", 2}} << "Mobile:555 0100";
    QTest::newRow("phone custom label") << &formatPhoneItem
        << QVariantMap{{"data1", "555 0100"}, {"data2", 2}, {"data3", "Boat"}} << "Boat:555 0100";
    // The code arrives as the string "12" and the label as an empty string, so this row checks
    // both things. A code stored as text is still looked up, and an empty label falls back to the
    // table label.
    QTest::newRow("phone code as text") << &formatPhoneItem
        << QVariantMap{{"data1", "1"}, {"data2", "12"}, {"data3", ""}} << "Main:1";
    // Code 7 has no entry in the phone table, so the prefix is empty rather than "Other". Compare
    // "phone empty", where a missing code and label give "Other".
    QTest::newRow("phone unknown code") << &formatPhoneItem
        << QVariantMap{{"data1", "555 0100"}, {"data2", 7}} << ":555 0100";
    // The "%2" in the label must come out literally and not be replaced like an argument
    // placeholder.
    QTest::newRow("phone label with a marker stays text") << &formatPhoneItem
        << QVariantMap{{"data1", "555"}, {"data3", "50%2 off"}} << "50%2 off:555";
    QTest::newRow("phone empty") << &formatPhoneItem << QVariantMap{} << "Other:";
    QTest::newRow("email no type") << &formatEmailItem
        << QVariantMap{{"data1", "ann@example.com"}} << "Other:ann@example.com";
    // A label made only of a blank is not empty, so it still replaces the typed label "2".
    QTest::newRow("email blank label counts") << &formatEmailItem
        << QVariantMap{{"data1", "a@b"}, {"data2", 2}, {"data3", " "}} << " :a@b";
    QTest::newRow("birthday") << &formatEventItem
        << QVariantMap{{"data1", "1980-05-17T00:00:00"}, {"data2", 3}} << "Birthday:" + birthday;
    // Text that does not parse as a date is printed exactly as stored, as is the year-less
    // "--05-17".
    QTest::newRow("birthday not a date shown as stored") << &formatEventItem
        << QVariantMap{{"data1", "yesterday"}, {"data2", 3}} << "Birthday:yesterday";
    QTest::newRow("birthday without year") << &formatEventItem
        << QVariantMap{{"data1", "--05-17"}, {"data2", 3}} << "Birthday:--05-17";
    QTest::newRow("event without date") << &formatEventItem
        << QVariantMap{{"data2", 3}} << "Birthday:";
    QTest::newRow("event custom") << &formatEventItem
        << QVariantMap{{"data1", "1980-05-17T00:00:00"}, {"data2", 0}, {"data3", "Name day"}}
        << "Name day:" + birthday;
    // The protocol code in data5 picks the bracketed name. A custom protocol name in data6
    // replaces it, an unknown code gives empty brackets, and no code gives "Other".
    QTest::newRow("im skype") << &formatImItem
        << QVariantMap{{"data1", "jdoe"}, {"data2", 1}, {"data5", 4}} << "Home:jdoe(Skype)";
    QTest::newRow("im custom protocol") << &formatImItem
        << QVariantMap{{"data1", "jdoe"}, {"data2", 1}, {"data5", 4}, {"data6", "CorpChat"}}
        << "Home:jdoe(CorpChat)";
    QTest::newRow("im unknown protocol") << &formatImItem
        << QVariantMap{{"data1", "jdoe"}, {"data2", 1}, {"data5", 99}} << "Home:jdoe()";
    QTest::newRow("im empty") << &formatImItem << QVariantMap{} << "Other:(Other)";
    QTest::newRow("organisation department only") << &formatOrganizationItem
        << QVariantMap{{"data2", 1}, {"data5", "Sales"}} << "Work:Sales";
    // Title (data4), department (data5) and company (data1) are joined by single spaces in that
    // order. Missing parts add no spaces, as the department-only row shows.
    QTest::newRow("organisation full") << &formatOrganizationItem
        << QVariantMap{{"data2", 1}, {"data4", "Manager"}, {"data5", "Sales"}, {"data1", "Acme"}}
        << "Work:Manager Sales Acme";
    QTest::newRow("organisation empty") << &formatOrganizationItem << QVariantMap{{"data2", 1}}
        << "Work:";
    QTest::newRow("relation") << &formatRelationItem
        << QVariantMap{{"data1", "Bob"}, {"data2", 2}} << "Brother:Bob";
    QTest::newRow("relation custom") << &formatRelationItem
        << QVariantMap{{"data1", "Bob"}, {"data2", 0}, {"data3", "Coach"}} << "Coach:Bob";
    // Postal output is HTML: a bold label, then street, "city, region" and country separated by
    // <br/>.
    QTest::newRow("postal") << &formatPostalItem
        << QVariantMap{{"data2", 1}, {"data4", "1 Main St"}, {"data7", "Springfield"},
                       {"data8", "IL"}, {"data10", "USA"}}
        << "<b>Home</b><br/>1 Main St<br/>Springfield, IL<br/>USA";
    // With no address fields at all, the output still ends with a single <br/> after the custom
    // label.
    QTest::newRow("postal custom empty") << &formatPostalItem
        << QVariantMap{{"data3", "Cabin"}} << "<b>Cabin</b><br/>";
    QTest::newRow("website") << &formatWebsiteItem
        << QVariantMap{{"data1", "http://a.example"}, {"data2", 2}} << "Blog:http://a.example";
    QTest::newRow("website empty") << &formatWebsiteItem << QVariantMap{} << "Other:";
    // Notes get no label prefix, and their blanks and line breaks are not trimmed.
    QTest::newRow("note kept as is") << &formatNoteItem
        << QVariantMap{{"data1", "  two\nlines  "}} << "  two\nlines  ";
    QTest::newRow("note empty") << &formatNoteItem << QVariantMap{} << "";
}

void TestEntityItemFormatters::itemText()
{
    QFETCH(EntityItemFormatter, formatter);
    QFETCH(QVariantMap, values);
    QFETCH(QString, expected);
    QCOMPARE(formatter(make(values)), expected);
}

void TestEntityItemFormatters::unknownCodeLeavesTableAlone()
{
    // The return value is ignored. Only the effect on the shared phone table matters: a formatter
    // that inserted missing codes while looking them up would add 7 there.
    formatPhoneItem(make({{"data1", "1"}, {"data2", 7}}));
    QVERIFY(!phoneTypeLabels().contains(7));
}

QTEST_GUILESS_MAIN(TestEntityItemFormatters)
#include "TestEntityItemFormatters.moc"
