/*
 * Tests the list editors that edit one kind of contact entity per row: the generic, date,
 * instant-messaging and address editors. Each test fills an editor through addRow or its add
 * button. It then reaches into the editor's QGridLayout by row and column through the at helper
 * and edits the child widgets as a user would. Finally it reads the rows back with entities to
 * check the stored codes, labels and values. Grid row 0 holds the title label and the add button.
 * Remove tests keep QPointers to a row's widgets to show that they are deleted and that later and
 * new rows stay apart.
 */
#include "AddrEntitiesEditor.h"
#include "DateEntitiesEditor.h"
#include "EntityLabels.h"
#include "GenericEntitiesEditor.h"
#include "IMEntitiesEditor.h"
#include "ViewsTestHelpers.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace pim;
using namespace views_test;

namespace {

// These keys are handed to GenericEntitiesEditor::entities and DateEntitiesEditor::entities as the
// type-code, custom-label and value columns. The IM and address expectations use the same three
// keys.
const QString T = QStringLiteral("data2"), L = QStringLiteral("data3"), V = QStringLiteral("data1");

// The add button sits on grid row 0. The caller passes its column: 2 for the generic and date
// editors, 3 for the IM and address editors, whose rows have one more column.
QToolButton *addButton(QWidget *editor, int column)
{
    return at<QToolButton>(editor, 0, column);
}

void press(QAbstractButton *button)
{
    // A failing QVERIFY returns only from this helper. The calling test keeps running after the
    // failure has been recorded.
    QVERIFY(button);
    pressAndRelease(button);
}

QString textOf(const Entity &e, const QString &key)
{
    return e.values.value(key).toString();
}

int codeOf(const Entity &e, const QString &key)
{
    // A missing or non-numeric value reads as 0 here, the same number the editors store for a
    // custom label.
    return e.values.value(key).toInt();
}

} // namespace

class TestEntityListEditors : public QObject
{
    Q_OBJECT
private slots:
    void genericReadsRows_data();
    void genericReadsRows();
    void genericAddRemoveKeepsRowsApart();
    void genericRemoveOnlyRow();
    void dateRows_data();
    void dateRows();
    void imRows_data();
    void imRows();
    void imRemoveAndAdd();
    void addressRows_data();
    void addressRows();
    void addressRemoveFirstOfTwo();
};

// edit: empty leaves the drop-down alone, "#n" chooses item n, anything else is typed.
void TestEntityListEditors::genericReadsRows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("newValue"); // null leaves the value alone
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<QString>("expectedLabel");
    QTest::addColumn<QString>("expectedValue");

    // keep is a null QString. It is distinct from the empty strings in the other columns and tells
    // the test not to touch the value line edit.
    const QString keep;
    // Untouched rows must keep the stored code and label as they are, even when the stored custom
    // label equals a table label ("Work") or the code (7) is unknown to the table.
    QTest::newRow("typed code untouched") << 2 << "" << "a@b" << "" << keep << 2 << "" << "a@b";
    QTest::newRow("custom label untouched") << 0 << "Boat" << "a@b" << "" << keep << 0 << "Boat" << "a@b";
    QTest::newRow("stored label equal to a table label, untouched") << 0 << "Work" << "a@b" << ""
                                                                    << keep << 0 << "Work" << "a@b";
    // Text typed into the combo is trimmed and matched case-sensitively against the table. "Work"
    // gives code 2 and an empty label, "work" becomes a custom label, and "Other" or a blank gives
    // code 0 with no label.
    QTest::newRow("table label typed") << 1 << "" << "a@b" << "Work" << keep << 2 << "" << "a@b";
    QTest::newRow("lower case is a custom label") << 1 << "" << "a@b" << "work" << keep << 0 << "work" << "a@b";
    QTest::newRow("blanks around a table label") << 1 << "" << "a@b" << "  Work  " << keep << 2 << "" << "a@b";
    QTest::newRow("Other typed") << 1 << "" << "a@b" << "Other" << keep << 0 << "" << "a@b";
    QTest::newRow("cleared type") << 1 << "" << "a@b" << " " << keep << 0 << "" << "a@b";
    QTest::newRow("item chosen") << 0 << "Boat" << "a@b" << "#2" << keep << 2 << "" << "a@b";
    QTest::newRow("unknown code untouched stays") << 7 << "" << "a@b" << "" << keep << 7 << "" << "a@b";
    // Stored values are written back unchanged when not edited, blanks included. Only text typed
    // into the line edit is trimmed.
    QTest::newRow("stored blanks untouched stay") << 1 << "" << " a@b " << "" << keep << 1 << "" << " a@b ";
    QTest::newRow("edited value trimmed") << 1 << "" << "a@b" << "" << " c@d " << 1 << "" << "c@d";
    QTest::newRow("blank value reads empty") << 1 << "" << "a@b" << "" << "   " << 1 << "" << "";
}

void TestEntityListEditors::genericReadsRows()
{
    QFETCH(int, type);
    QFETCH(QString, label);
    QFETCH(QString, value);
    QFETCH(QString, edit);
    QFETCH(QString, newValue);
    QFETCH(int, expectedType);
    QFETCH(QString, expectedLabel);
    QFETCH(QString, expectedValue);

    // The fourth argument is the code given to rows added with the add button.
    // genericAddRemoveKeepsRowsApart passes 2 and reads 2 back from its added row.
    GenericEntitiesEditor editor("E-Mail:", "E-Mail Address", emailTypeLabels(), 1, nullptr);
    editor.addRow(41, "s41", type, label, value);
    // In each entity row, column 0 is the type combo, column 1 the value line edit and column 2
    // the remove button.
    auto *combo = at<QComboBox>(&editor, 1, 0);
    // The shown text is checked only for code 7 or a custom label. The unknown code must display
    // "Other" yet still read back as 7, and a custom label must display as stored.
    if (type == 7 || !label.isEmpty())
        QCOMPARE(combo->currentText(), label.isEmpty() ? QString("Other") : label);
    if (edit.startsWith('#'))
        combo->setCurrentIndex(edit.mid(1).toInt());
    else if (!edit.isEmpty())
        combo->setEditText(edit);
    if (!newValue.isNull())
        at<QLineEdit>(&editor, 1, 1)->setText(newValue);

    const QList<Entity> read = editor.entities(T, L, V);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0]._id, 41);
    QCOMPARE(read[0].srcId, QString("s41"));
    // entities writes exactly the three keys it was given and nothing else.
    QCOMPARE(read[0].values.size(), 3);
    QCOMPARE(codeOf(read[0], T), expectedType);
    QCOMPARE(textOf(read[0], L), expectedLabel);
    QCOMPARE(textOf(read[0], V), expectedValue);
}

void TestEntityListEditors::genericAddRemoveKeepsRowsApart()
{
    GenericEntitiesEditor editor("Phone:", "Phone Number", phoneTypeLabels(), 2, nullptr);
    editor.show();
    editor.addRow(1, "a", 1, "", "111");
    editor.addRow(2, "b", 1, "", "222");
    editor.addRow(3, "c", 1, "", "333");
    QCOMPARE(at<QLineEdit>(&editor, 1, 1)->placeholderText(), QString("Phone Number"));
    // The QPointer turns null once the widget is deleted. pressAndRelease flushes deferred
    // deletes, so a deleteLater removal is visible on the next line.
    QPointer<QLineEdit> second = at<QLineEdit>(&editor, 2, 1);
    press(at<QToolButton>(&editor, 2, 2));
    QVERIFY(second.isNull());
    // The removed row's grid cells stay empty and are not filled by moving later rows up. That is
    // why the newly added row lands on grid row 4.
    QVERIFY(!at<QWidget>(&editor, 2, 0));
    press(addButton(&editor, 2));
    QVERIFY(at<QLineEdit>(&editor, 4, 1));

    const QList<Entity> read = editor.entities(T, L, V);
    QCOMPARE(read.size(), 3);
    QCOMPARE(textOf(read[0], V), QString("111"));
    QCOMPARE(textOf(read[1], V), QString("333"));
    // An added row has id 0, an empty source id, the code given to the constructor, and null label
    // and value.
    QCOMPARE(read[2]._id, 0);
    QCOMPARE(read[2].srcId, QString(""));
    QCOMPARE(codeOf(read[2], T), 2);
    QCOMPARE(textOf(read[2], L), QString());
    QCOMPARE(textOf(read[2], V), QString());
}

void TestEntityListEditors::genericRemoveOnlyRow()
{
    GenericEntitiesEditor editor("Url:", "Url", websiteTypeLabels(), 1, nullptr);
    editor.show();
    editor.addRow(5, "w", 1, "", "http://x");
    // Removing the only row must leave grid row 0, with its title label and add button, in place.
    press(at<QToolButton>(&editor, 1, 2));
    QVERIFY(editor.entities(T, L, V).isEmpty());
    QCOMPARE(at<QLabel>(&editor, 0, 0)->text(), QString("Url:"));
    QVERIFY(addButton(&editor, 2));
}

void TestEntityListEditors::dateRows_data()
{
    QTest::addColumn<QString>("stored"); // null: a row added with the add button
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("typeEdit");
    QTest::addColumn<QDateTime>("newDate");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<QString>("expectedLabel");
    QTest::addColumn<QString>("expectedValue");

    // Rows added with the add button start at today's date at midnight, written in ISO form with a
    // time part.
    const QString today = QDate::currentDate().toString(Qt::ISODate) + "T00:00:00";
    const QDateTime none;
    // The added row reads back code 3, the constructor's default. The type and label columns of
    // this data row are not used for it.
    QTest::newRow("added untouched") << QString() << 0 << "" << "" << none << 3 << "" << today;
    QTest::newRow("stored untouched") << "1980-05-12T00:00:00" << 3 << "" << "" << none << 3 << ""
                                      << "1980-05-12T00:00:00";
    // A date-only value stays in that form while untouched. Once the date edit changes, the value
    // is written in full date-and-time form.
    QTest::newRow("date alone untouched stays as stored") << "1980-05-12" << 3 << "" << "" << none
                                                          << 3 << "" << "1980-05-12";
    QTest::newRow("date alone edited gets the full form")
        << "1980-05-12" << 3 << "" << "" << QDateTime(QDate(1980, 5, 13), QTime(0, 0)) << 3 << ""
        << "1980-05-13T00:00:00";
    QTest::newRow("not a date untouched stays") << "yesterday" << 3 << "" << "" << none << 3 << ""
                                                << "yesterday";
    QTest::newRow("custom label") << "1980-05-12T00:00:00" << 0 << "Name day" << "" << none << 0
                                  << "Name day" << "1980-05-12T00:00:00";
    QTest::newRow("Birthday typed") << "1980-05-12T00:00:00" << 0 << "Name day" << "Birthday" << none
                                    << 3 << "" << "1980-05-12T00:00:00";
}

void TestEntityListEditors::dateRows()
{
    QFETCH(QString, stored);
    QFETCH(int, type);
    QFETCH(QString, label);
    QFETCH(QString, typeEdit);
    QFETCH(QDateTime, newDate);
    QFETCH(int, expectedType);
    QFETCH(QString, expectedLabel);
    QFETCH(QString, expectedValue);

    DateEntitiesEditor editor("Date:", eventTypeLabels(), 3, nullptr);
    editor.show();
    if (stored.isNull())
        press(addButton(&editor, 2));
    else
        editor.addRow(9, "e9", type, label, QDateTime::fromString(stored, Qt::ISODate), stored);
    auto *edit = at<QDateTimeEdit>(&editor, 1, 1);
    QVERIFY(edit);
    QVERIFY(!edit->calendarPopup());
    if (stored == "yesterday")
        QCOMPARE(edit->text(), stored);
    if (!typeEdit.isEmpty())
        at<QComboBox>(&editor, 1, 0)->setEditText(typeEdit);
    if (newDate.isValid())
        edit->setDateTime(newDate);

    const QList<Entity> read = editor.entities(T, L, V);
    QCOMPARE(read.size(), 1);
    QCOMPARE(codeOf(read[0], T), expectedType);
    QCOMPARE(textOf(read[0], L), expectedLabel);
    QCOMPARE(textOf(read[0], V), expectedValue);
}

void TestEntityListEditors::imRows_data()
{
    QTest::addColumn<QVariantMap>("stored"); // empty: a row added with the add button
    QTest::addColumn<QString>("protocolEdit");
    QTest::addColumn<QString>("shownProtocol");
    QTest::addColumn<QVariantMap>("expected");

    // An added IM row takes code 1 and protocol 0 from the constructor arguments, shows "Other" as
    // its protocol, and stores empty strings for the text fields.
    QTest::newRow("added untouched") << QVariantMap{} << "" << "Other"
        << QVariantMap{{"data1", ""}, {"data2", 1}, {"data3", ""}, {"data5", 0}, {"data6", ""}};
    QTest::newRow("Skype chosen") << QVariantMap{} << "#4" << "Skype"
        << QVariantMap{{"data1", ""}, {"data2", 1}, {"data3", ""}, {"data5", 4}, {"data6", ""}};
    // Lower-case "skype" does not match the Skype item. It is stored as a custom protocol name
    // with protocol code 0.
    QTest::newRow("skype typed") << QVariantMap{} << "skype" << "skype"
        << QVariantMap{{"data1", ""}, {"data2", 1}, {"data3", ""}, {"data5", 0}, {"data6", "skype"}};
    // Codes are stored as strings here. imRows compares everything through toString, so "2" and 2
    // count as equal.
    const QVariantMap corp{{"data1", "jd"}, {"data2", "2"}, {"data3", ""}, {"data5", "0"}, {"data6", "CorpChat"}};
    QTest::newRow("custom protocol untouched") << corp << "" << "CorpChat" << corp;
    const QVariantMap odd{{"data1", "jd"}, {"data2", "1"}, {"data3", ""}, {"data5", "3"}, {"data6", "Zed"}};
    // Untouched, the stored code 3 and the name "Zed" both survive, and the combo shows the name.
    // Retyping resets the code to 0 and stores the trimmed name, while the combo still shows the
    // untrimmed text.
    QTest::newRow("code and custom name untouched") << odd << "" << "Zed" << odd;
    QTest::newRow("code and custom name retyped") << odd << "Zed " << "Zed "
        << QVariantMap{{"data1", "jd"}, {"data2", "1"}, {"data3", ""}, {"data5", 0}, {"data6", "Zed"}};
    const QVariantMap unknown{{"data1", "jd"}, {"data2", "1"}, {"data3", ""}, {"data5", "12"}, {"data6", ""}};
    // Code 12 has no protocol entry, so the combo shows "Other", but the stored code is kept.
    QTest::newRow("unknown protocol untouched") << unknown << "" << "Other" << unknown;
}

void TestEntityListEditors::imRows()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, protocolEdit);
    QFETCH(QString, shownProtocol);
    QFETCH(QVariantMap, expected);

    IMEntitiesEditor editor("IM:", 1, 0, nullptr);
    editor.show();
    if (stored.isEmpty())
        press(addButton(&editor, 3));
    else
        editor.addRow(entity(stored, 8, "im8"));
    auto *protocol = at<QComboBox>(&editor, 1, 1);
    // In an IM row, column 0 is the 60-pixel type combo, column 1 the 100-pixel protocol combo,
    // column 2 the value edit and column 3 the remove button.
    QCOMPARE(protocol->width(), 100);
    QCOMPARE(at<QComboBox>(&editor, 1, 0)->width(), 60);
    if (protocolEdit.startsWith('#'))
        protocol->setCurrentIndex(protocolEdit.mid(1).toInt());
    else if (!protocolEdit.isEmpty())
        protocol->setEditText(protocolEdit);
    QCOMPARE(protocol->currentText(), shownProtocol);

    const QList<Entity> read = editor.entities();
    QCOMPARE(read.size(), 1);
    // An IM entity always reads back exactly five values: data1, data2, data3, data5 and data6.
    QCOMPARE(read[0].values.size(), 5);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(read[0].values.value(it.key()).toString(), it.value().toString());
}

void TestEntityListEditors::imRemoveAndAdd()
{
    IMEntitiesEditor editor("IM:", 1, 0, nullptr);
    editor.show();
    editor.addRow(entity({{"data1", "first"}}, 1));
    editor.addRow(entity({{"data1", "second"}}, 2));
    QList<QPointer<QWidget>> firstRow;
    // All four cells of the first entity's grid row are collected, so the test shows that removal
    // deletes every one of them.
    for (int c = 0; c < 4; ++c)
        firstRow << at<QWidget>(&editor, 1, c);
    press(at<QToolButton>(&editor, 1, 3));
    for (const auto &w : firstRow)
        QVERIFY(w.isNull());
    press(addButton(&editor, 3));
    // The new row goes to grid row 3. Grid row 1, emptied by the removal, is not reused.
    QVERIFY(at<QLineEdit>(&editor, 3, 2));
    const QList<Entity> read = editor.entities();
    QCOMPARE(read.size(), 2);
    QCOMPARE(textOf(read[0], V), QString("second"));
    QCOMPARE(read[1]._id, 0);
}

void TestEntityListEditors::addressRows_data()
{
    QTest::addColumn<QVariantMap>("stored"); // empty: added with the add button
    QTest::addColumn<QString>("typeEdit");
    QTest::addColumn<QString>("street"); // null: left alone
    QTest::addColumn<QVariantMap>("expected");

    // The stored entity has a stale data1 and an extra data11. Reading back drops data11, leaving
    // eight values. It rebuilds data1 from street, city, region, postcode and country, giving "1
    // Main St\nSpringfield, IL 62701\nUSA".
    const QVariantMap home{{"data1", "stale"}, {"data2", "1"}, {"data3", ""}, {"data4", "1 Main St"},
                           {"data7", "Springfield"}, {"data8", "IL"}, {"data9", "62701"},
                           {"data10", "USA"}, {"data11", "Downtown"}};
    QVariantMap rebuilt = home;
    rebuilt.remove("data11");
    rebuilt["data1"] = "1 Main St\nSpringfield, IL 62701\nUSA";

    QTest::newRow("added untouched") << QVariantMap{} << "" << QString()
        << QVariantMap{{"data1", ""}, {"data2", 1}, {"data3", ""}, {"data4", ""}, {"data7", ""},
                       {"data8", ""}, {"data9", ""}, {"data10", ""}};
    QTest::newRow("stored, data1 rebuilt") << home << "" << QString() << rebuilt;
    QVariantMap twoLines = rebuilt;
    twoLines["data4"] = "1 Main St\nFlat 2";
    twoLines["data1"] = "1 Main St\nFlat 2\nSpringfield, IL 62701\nUSA";
    // Leading and trailing blank lines and spaces are removed from the street, while the inner
    // line break is kept in both data4 and the rebuilt data1.
    QTest::newRow("street on two lines") << home << "" << "\n  1 Main St\nFlat 2  \n\n" << twoLines;
    QVariantMap work = rebuilt;
    work["data2"] = 2;
    // "Work" typed into the combo gives code 2. "Cabin" matches nothing in the table, so it
    // becomes code 0 with a custom label.
    QTest::newRow("Work typed") << home << "Work" << QString() << work;
    QVariantMap own = rebuilt;
    own["data2"] = 0;
    own["data3"] = "Cabin";
    QTest::newRow("own label") << home << "Cabin" << QString() << own;
}

void TestEntityListEditors::addressRows()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, typeEdit);
    QFETCH(QString, street);
    QFETCH(QVariantMap, expected);

    AddrEntitiesEditor editor("Address:", 1, nullptr);
    editor.show();
    if (stored.isEmpty())
        press(addButton(&editor, 3));
    else
        editor.addRow(entity(stored, 12, "p12"));
    // One address takes four grid rows. Row 1 holds the type combo, country and remove button, row
    // 2 state and city, row 3 the street text edit, and row 4 the postcode.
    QCOMPARE(at<QLineEdit>(&editor, 1, 1)->placeholderText(), QString("Country"));
    QCOMPARE(at<QLineEdit>(&editor, 2, 1)->placeholderText(), QString("State"));
    QCOMPARE(at<QLineEdit>(&editor, 2, 2)->placeholderText(), QString("City"));
    QCOMPARE(at<QLineEdit>(&editor, 4, 1)->placeholderText(), QString("Postcode"));
    auto *streetEdit = at<QTextEdit>(&editor, 3, 1);
    // Rich text is refused, so markup in a stored street shows as literal characters.
    // addressRemoveFirstOfTwo expects "<b>one</b>" back as plain text.
    QVERIFY(!streetEdit->acceptRichText());
    if (!typeEdit.isEmpty())
        at<QComboBox>(&editor, 1, 0)->setEditText(typeEdit);
    if (!street.isNull())
        streetEdit->setPlainText(street);

    const QList<Entity> read = editor.entities();
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].values.size(), 8);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(read[0].values.value(it.key()).toString(), it.value().toString());
}

void TestEntityListEditors::addressRemoveFirstOfTwo()
{
    AddrEntitiesEditor editor("Address:", 1, nullptr);
    editor.show();
    editor.addRow(entity({{"data4", "<b>one</b>"}}, 1));
    editor.addRow(entity({{"data4", "two"}}, 2));
    QCOMPARE(at<QTextEdit>(&editor, 3, 1)->toPlainText(), QString("<b>one</b>"));
    QList<QPointer<QWidget>> first;
    // These are the seven cells the first address fills across grid rows 1 to 4, including its
    // remove button at column 3.
    for (auto [r, c] : {std::pair{1, 0}, {1, 1}, {1, 3}, {2, 1}, {2, 2}, {3, 1}, {4, 1}})
        first << at<QWidget>(&editor, r, c);
    press(at<QToolButton>(&editor, 1, 3));
    for (const auto &w : first)
        QVERIFY(w.isNull());
    press(addButton(&editor, 3));
    // The two stored addresses used grid rows 1–4 and 5–8. The added one starts at row 9, with its
    // street at row 11, because freed rows are not reused.
    QVERIFY(at<QComboBox>(&editor, 9, 0));
    QVERIFY(at<QTextEdit>(&editor, 11, 1));
    const QList<Entity> read = editor.entities();
    QCOMPARE(read.size(), 2);
    QCOMPARE(textOf(read[0], "data4"), QString("two"));
    QCOMPARE(read[1]._id, 0);
}

QTEST_MAIN(TestEntityListEditors)
#include "TestEntityListEditors.moc"
