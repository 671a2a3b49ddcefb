/*
 * Tests EditContactForm by storing contacts in a throw-away LocalDb, opening the dialog on the
 * stored copy, driving its ContactEditor widgets and comparing what getChanges lists against that
 * stored copy. Each test stores first, then builds the form on a pointer to the stored contact,
 * edits widgets found by object name or by grid cell through at<>, and passes the same contact and
 * the database's rule to getChanges. Message boxes raised by Save and Cancel are answered by a
 * ModalAnswerer created before the button press. initTestCase installs an English translator, so
 * the message texts and titles compared below are English.
 */
#include "AddrEntitiesEditor.h"
#include "ContactEditor.h"
#include "DateEntitiesEditor.h"
#include "EditContactForm.h"
#include "EntityLabels.h"
#include "GenericEntitiesEditor.h"
#include "IMEntitiesEditor.h"
#include "LocalDb.h"
#include "ModalAnswerer.h"
#include "ReaderContacts.h"
#include "ViewsTestHelpers.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

using namespace pim;
using namespace views_test;

namespace {

using Case = QPair<QString, Contact>;

// Builds the values of a typed entity: the value in data1, the type code in data2 and the label in
// data3, which is a null string unless given; typed("555", 2) gives {data1: "555", data2: 2,
// data3: ""}.
QVariantMap typed(const QString &value, int code, const QString &label = QString())
{
    return {{"data1", value}, {"data2", code}, {"data3", label}};
}

// Stored contacts for the load -> collect round trip: every type with typical and edge values.
QList<Case> roundTripCases()
{
    QList<Case> cases;
    // Every case starts from the same "Ann Lee" name entity and appends the given entities under
    // one type; cases that need a different name entity replace the whole name list right after
    // add.
    auto add = [&cases](const QString &name, int type, const QList<QVariantMap> &entities) {
        Contact c(0, "", "Ann Lee");
        c.entities[ENTITY_NAME] << entity({{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}});
        for (const QVariantMap &values : entities)
            c.entities[type] << entity(values);
        cases << Case(name, c);
    };
    // One entity per code of a label table, each value suffixed with its code so rows differ; "555
    // 01" and code 2 give "555 012".
    auto everyCode = [](const QMap<int, QString> &labels, const QString &value) {
        QList<QVariantMap> list;
        for (int code : labels.keys())
            list << typed(value + QString::number(code), code);
        return list;
    };
    // Markup in values and labels must come back as the same text, not as rendered or stripped
    // HTML.
    const QString markup = "<b>x</b>";

    add("name typical", ENTITY_NAME, {});
    add("name all parts", ENTITY_NAME, {});
    // Replaced rather than appended, so the contact keeps a single name entity that carries every
    // name part.
    cases.last().second.entities[ENTITY_NAME] = {entity({{"data1", "Dr Ann Q Lee Jr"}, {"data2", "Ann"},
        {"data3", "Lee"}, {"data4", "Q"}, {"data5", "Dr"}, {"data6", "Jr"}, {"data7", "an"}, {"data8", "li"}})};
    add("name with blanks and stale full name", ENTITY_NAME, {});
    // The stored full name "old" matches none of the parts, and the parts carry leading and
    // trailing blanks, so an untouched load must not report them as edited.
    cases.last().second.entities[ENTITY_NAME] = {entity({{"data1", "old"}, {"data2", " Ann "}, {"data3", "Lee  "}})};
    add("photo jpeg", ENTITY_PHOTO, {{{"data15", imageBytes(50, 40, "JPEG")}}});
    add("photo png", ENTITY_PHOTO, {{{"data15", imageBytes(50, 40, "PNG")}}});
    // Bytes that are no image, and empty bytes, must still round-trip without being listed as a
    // change.
    add("photo unreadable", ENTITY_PHOTO, {{{"data15", QByteArray("not a picture")}}});
    add("photo empty bytes", ENTITY_PHOTO, {{{"data15", QByteArray()}}});
    add("two photos", ENTITY_PHOTO, {{{"data15", imageBytes(5, 5, "JPEG")}}, {{"data15", imageBytes(6, 6, "PNG")}}});
    add("phone every code", ENTITY_PHONE, everyCode(phoneTypeLabels(), "555 01"));
    // Mixes the edge shapes of a typed list: code 0 with and without a label, a label beside a
    // nonzero code, an empty value, a padded value, a blank label and markup.
    add("phone edge", ENTITY_PHONE, {typed("1", 7), typed("2", 0, "Boat"), typed("3", 0, "Work"),
        typed("4", 2, "Boat"), typed("", 2), typed(" 5 ", 1), typed("6", 0, " "), typed(markup, 0, markup)});
    add("email every code", ENTITY_EMAIL, everyCode(emailTypeLabels(), "a@b"));
    add("email edge", ENTITY_EMAIL, {typed("a@b", 0, "Home"), typed("", 0), typed("c@d", 99)});
    add("nickname", ENTITY_NICKNAME, {typed("Annie", 1)});
    add("nickname own type and label", ENTITY_NICKNAME, {typed("Annie", 3, "Pet")});
    add("nickname empty", ENTITY_NICKNAME, {typed("", 1)});
    add("two nicknames", ENTITY_NICKNAME, {typed("A", 1), typed("B", 1)});
    {
        QList<QVariantMap> events;
        // Every event code with the same midnight timestamp, so only the code differs between
        // rows.
        for (int code : eventTypeLabels().keys())
            events << typed("1980-05-17T00:00:00", code);
        add("event every code", ENTITY_EVENT, events);
    }
    // A date without a time, text that is no date, an empty value, a time of day and a value with
    // milliseconds.
    add("event edge", ENTITY_EVENT, {typed("1980-05-12", 3), typed("yesterday", 3), typed("", 1),
        typed("1980-05-17T10:11:12", 0, "Name day"), typed("2001-02-03T04:05:06.789", 3)});
    {
        QList<QVariantMap> ims;
        // Every IM type crossed with every protocol, so the list holds one row per pair.
        for (int type : imTypeLabels().keys()) {
            for (int protocol : imProtocolLabels().keys())
                ims << QVariantMap{{"data1", "h"}, {"data2", type}, {"data5", protocol}};
        }
        add("im every type and protocol", ENTITY_IM, ims);
    }
    add("im edge", ENTITY_IM, {
        {{"data1", "a"}, {"data2", 0}, {"data3", "Lab"}, {"data5", 0}, {"data6", "CorpChat"}},
        {{"data1", "b"}, {"data2", 1}, {"data5", 3}, {"data6", "Zed"}},
        {{"data1", "c"}, {"data2", 5}, {"data5", 12}},
        {{"data1", "d"}, {"data2", 1}, {"data5", 0}, {"data6", "Skype"}},
        {{"data1", ""}, {"data2", 1}, {"data5", 4}},
        {{"data1", " e "}, {"data2", 2}, {"data5", 4}}});
    add("note", ENTITY_NOTE, {{{"data1", "line one\nline two"}}});
    // Leading blanks, markup, a trailing CR/LF and a second note entity; the editor must not
    // report the first one as changed.
    add("note edge", ENTITY_NOTE, {{{"data1", "  <b>bold</b> \r\n\n"}}, {{"data1", "second"}}});
    add("note empty", ENTITY_NOTE, {{{"data1", ""}}});
    add("organisation", ENTITY_ORGANIZATION, {{{"data1", "Acme"}, {"data2", 1}, {"data4", "Boss"}, {"data5", "HQ"}}});
    add("organisation edge", ENTITY_ORGANIZATION, {
        {{"data1", " Acme"}, {"data2", 0}, {"data3", "Gig"}, {"data6", "x"}, {"data7", "y"}, {"data9", "z"}},
        {{"data1", "Second"}}});
    // An organisation with a type code but no company name.
    add("organisation empty", ENTITY_ORGANIZATION, {{{"data2", 1}}});
    add("relation every code", ENTITY_RELATION, everyCode(relationTypeLabels(), "Bob"));
    add("relation edge", ENTITY_RELATION, {typed("Bob", 0, "Coach"), typed("", 3), typed("Al", 0, "Sister")});
    {
        QList<QVariantMap> postal;
        for (int code : postalTypeLabels().keys())
            postal << QVariantMap{{"data2", code}, {"data4", "1 Main St"}, {"data7", "Springfield"},
                                  {"data8", "IL"}, {"data9", "62701"}, {"data10", "USA"}};
        add("postal every code", ENTITY_POSTAL, postal);
    }
    // A stale formatted address in data1, a multi-line street with blanks, a row with only a type
    // code and markup in the country.
    add("postal edge", ENTITY_POSTAL, {
        {{"data1", "stale"}, {"data2", 0}, {"data3", "Cabin"}, {"data4", " 1 Main St\nFlat 2\n"},
         {"data5", "PO 1"}, {"data6", "nbh"}, {"data11", "Downtown"}},
        {{"data2", 2}},
        {{"data2", 1}, {"data9", "12345"}, {"data10", markup}}});
    add("website every code", ENTITY_WEBSITE, everyCode(websiteTypeLabels(), "http://x"));
    add("website edge", ENTITY_WEBSITE, {typed("http://x", 0, "Shop"), typed("", 1), typed("ftp://y ", 6)});
    add("group memberships", ENTITY_GROUP, {{{"data1", "1"}, {"data2", "Friends"}}});

    // Type codes stored as empty text (the CSV import's "Other" columns, a type word the phone's
    // table lacks) or not at all; the store keeps both as an empty column.
    auto untyped = [](const QString &value, const QVariant &code, bool withLabel) {
        // Absent codes are left out of the map and empty-string codes are stored as empty text,
        // matching what the imports write.
        QVariantMap values{{"data1", value}};
        if (code.isValid())
            values.insert("data2", code);
        if (withLabel)
            values.insert("data3", "");
        return values;
    };
    // The same five untyped shapes for each of the four plain typed lists: empty code, absent
    // code, empty label, and empty values with each.
    for (const int type : {ENTITY_PHONE, ENTITY_EMAIL, ENTITY_RELATION, ENTITY_WEBSITE}) {
        add(QStringLiteral("type %1 without type code").arg(type), type,
            {untyped("1", "", false), untyped("2", QVariant(), false), untyped("3", "", true),
             untyped("", "", false), untyped("", QVariant(), true)});
    }
    add("event without type code", ENTITY_EVENT,
        {untyped("1980-05-17T00:00:00", "", false), untyped("1980-05-18T00:00:00", QVariant(), true),
         untyped("", "", false), untyped("--05-17", QVariant(), false)});
    add("im without codes", ENTITY_IM, {{{"data1", "a"}, {"data2", ""}, {"data5", ""}},
                                        {{"data1", "b"}}, {{"data1", ""}, {"data6", "Chat"}}});
    add("postal without type code", ENTITY_POSTAL, {{{"data2", ""}, {"data7", "Springfield"}},
                                                    {{"data4", "1 Main St"}}});

    // Values far past a line edit's default limit of 32,767 characters.
    const QString longText = QString("0123456789 ").repeated(4000) + "end";
    // 11 characters repeated 4000 times plus "end" gives 44,003 characters, well past the 32,767
    // limit.
    add("long name parts", ENTITY_NAME, {});
    // Every name part is a long value, so each line edit of the name must take it whole.
    cases.last().second.entities[ENTITY_NAME] = {entity({{"data1", "x"}, {"data2", longText},
        {"data3", longText + "L"}, {"data4", longText + "M"}, {"data5", longText + "P"}, {"data6", longText + "S"}})};
    add("long phone", ENTITY_PHONE, {typed(longText, 2), typed("1", 0, longText)});
    add("long email", ENTITY_EMAIL, {typed(longText, 1)});
    add("long relation", ENTITY_RELATION, {typed(longText, 1)});
    add("long website", ENTITY_WEBSITE, {typed(longText, 1)});
    add("long nickname", ENTITY_NICKNAME, {typed(longText, 1)});
    add("long organisation", ENTITY_ORGANIZATION, {{{"data1", longText}, {"data4", longText}, {"data5", longText}}});
    add("long im", ENTITY_IM, {{{"data1", longText}, {"data2", 1}, {"data5", 0}, {"data6", longText}}});
    add("long postal", ENTITY_POSTAL, {{{"data2", 1}, {"data4", longText}, {"data7", longText},
                                        {"data8", longText}, {"data9", longText}, {"data10", longText}}});
    add("long note", ENTITY_NOTE, {{{"data1", longText}}});

    // A single contact carrying every non-name entity of every case, so all editors are filled at
    // once.
    Contact everything(0, "", "Ann Lee");
    for (const Case &c : cases) {
        for (auto it = c.second.entities.cbegin(); it != c.second.entities.cend(); ++it) {
            if (it.key() != ENTITY_NAME)
                everything.entities[it.key()] += it.value();
        }
    }
    // The first case is "name typical", so the combined contact gets the plain Ann Lee name
    // entity.
    everything.entities[ENTITY_NAME] = cases.first().second.entities[ENTITY_NAME];
    cases << Case("everything at once", everything);
    return cases;
}

// Owns a temporary directory and a LocalDb file inside it for one test; the directory is removed
// when the test function returns.
struct Db
{
    // The rule is handed to a QSharedPointer, so the database owns it; db is built after dir
    // because members are set up in declaration order, and dir.filePath is read here.
    explicit Db(AbsContactCombineRule *rule)
        : db(dir.filePath("contacts.db"), QSharedPointer<AbsContactCombineRule>(rule))
    {
        db.create();
    }

    // Takes the contact by value, inserts it and its entities in one transaction, then returns the
    // contact read back, so the form sees the ids the store assigned.
    Contact store(Contact c)
    {
        db.beginTransaction();
        // The entity inserts below use c._id, so this insert has to run first.
        db.insertContact(c);
        for (auto it = c.entities.begin(); it != c.entities.end(); ++it) {
            for (Entity &e : it.value()) {
                // Gives every entity a distinct srcId ("src-1", "src-2", ...) counted over all
                // contacts stored through this Db, so a change list can tell entities apart by
                // srcId.
                e.srcId = QStringLiteral("src-%1").arg(++lastSrcId);
                db.insertEntity(c._id, it.key(), e);
            }
        }
        db.endTransaction(true);
        return db.contact(c._id);
    }

    QTemporaryDir dir;
    LocalDb db;
    int lastSrcId = 0;
};

// "ios" selects the iOS combine rule; any other name, "local" included, selects the local one. The
// caller takes ownership.
AbsContactCombineRule *ruleNamed(const QString &name)
{
    if (name == "ios")
        return new IOSContactCombineRule;
    return new LocalDbCombineRule;
}

// Finds the editor by object name; it returns null if the form's child has another name.
ContactEditor *editorOf(EditContactForm &form)
{
    return form.findChild<ContactEditor *>("wdEditContact");
}

// QVERIFY in a helper returns only from the helper, so a missing button records a failure while
// the calling test runs on.
void press(QAbstractButton *button)
{
    QVERIFY(button);
    pressAndRelease(button);
}

// Renders each change as "type/action/id/srcId" separated by spaces; an entity with no id and an
// empty srcId ends in "0/", as in "2/1/0/".
QString describe(const QList<EntityChange> &changes)
{
    QStringList parts;
    for (const EntityChange &c : changes)
        parts << QStringLiteral("%1/%2/%3/%4").arg(c.type).arg(c.action).arg(c.entity._id).arg(c.entity.srcId);
    return parts.join(' ');
}

// One entity of each type, two nicknames, and values the editor shows no field for (name data7,
// nickname label "Pet", postal data11), which the update test checks are kept.
Contact baseContact()
{
    Contact c(0, "", "Ann Lee");
    auto &e = c.entities;
    e[ENTITY_NAME] << entity({{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}, {"data7", "an"}});
    e[ENTITY_PHOTO] << entity({{"data15", imageBytes(10, 10, "JPEG")}});
    e[ENTITY_PHONE] << entity(typed("555", 2));
    e[ENTITY_EMAIL] << entity(typed("a@b", 1));
    e[ENTITY_NICKNAME] << entity(typed("Annie", 1, "Pet")) << entity(typed("Second", 1));
    e[ENTITY_EVENT] << entity(typed("1980-05-17T00:00:00", 3));
    e[ENTITY_GROUP] << entity({{"data1", "1"}, {"data2", "Friends"}});
    e[ENTITY_IM] << entity({{"data1", "jd"}, {"data2", 1}, {"data5", 0}, {"data6", "CorpChat"}});
    e[ENTITY_NOTE] << entity({{"data1", "note"}});
    e[ENTITY_ORGANIZATION] << entity({{"data1", "Acme"}, {"data2", 1}});
    e[ENTITY_RELATION] << entity(typed("Bob", 2));
    e[ENTITY_POSTAL] << entity({{"data2", 1}, {"data4", "1 Main St"}, {"data11", "Downtown"}});
    e[ENTITY_WEBSITE] << entity(typed("http://x", 1));
    return c;
}

// The list editor of a type, with the grid columns of its value and remove button.
struct ListEditor
{
    // The editor widget whose layout is a grid; row 0 holds the add button in the remove column
    // and entries start at row 1.
    QWidget *widget;
    // The grid column of the entry's value widget.
    int valueColumn;
    // The grid column of the entry's remove button, which in row 0 is the add button.
    int removeColumn;
};

// IM rows carry a protocol combo before the value, so value and remove move one column right;
// postal puts its remove button in column 3. Any type not listed falls through to the website
// editor.
ListEditor listEditorOf(ContactEditor *e, int type)
{
    switch (type) {
    case ENTITY_PHONE: return {e->phoneEditor, 1, 2};
    case ENTITY_EMAIL: return {e->emailEditor, 1, 2};
    case ENTITY_EVENT: return {e->dateEditor, 1, 2};
    case ENTITY_IM: return {e->imEditor, 2, 3};
    case ENTITY_RELATION: return {e->relationEditor, 1, 2};
    case ENTITY_POSTAL: return {e->addressEditor, 1, 3};
    default: return {e->websiteEditor, 1, 2};
    }
}

void setValue(ListEditor editor, int row, int type, const QString &value)
{
    // A date field takes no text, so the value is ignored and the date set to 2001-01-01 midnight,
    // which differs from every stored event date.
    if (type == ENTITY_EVENT) {
        at<QDateTimeEdit>(editor.widget, row, 1)->setDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    } else if (type == ENTITY_POSTAL) {
        // A postal entry spans several grid rows; the street text edit sits two rows below the
        // entry's first row, which is the row passed in.
        at<QTextEdit>(editor.widget, row + 2, 1)->setPlainText(value);
    } else {
        at<QLineEdit>(editor.widget, row, editor.valueColumn)->setText(value);
    }
}

} // namespace

class TestEditContactForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void untouchedEditIsNoChange_data();
    void untouchedEditIsNoChange();
    void listEditorChanges_data();
    void listEditorChanges();
    void singlePartChanges_data();
    void singlePartChanges();
    void newPhotoAndBlankNickname();
    void imCustomProtocolByRule_data();
    void imCustomProtocolByRule();
    void changeOrder();
    void longValuesEditWhole();
    void manyRowsShowWhereScrolled_data();
    void manyRowsShowWhereScrolled();
    void updateKeepsValuesWithoutField();
    void newContactListsOnlyAdditions();
    void blankNameIsRefused_data();
    void blankNameIsRefused();
    void duplicateNameOfNewContact();
    void failedLookupKeepsDialogOpen();
    void cancelAsks();
    void escapeAndKeypadEnterDoNothing();
    void titles_data();
    void titles();

private:
    // Kept as a member so it lives for the whole run; the installed translator holds only a
    // pointer to it.
    QTranslator translator;
};

void TestEditContactForm::initTestCase()
{
    // The expected texts below are English; without this resource every message comparison would
    // fail.
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
}

void TestEditContactForm::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&translator);
}

void TestEditContactForm::untouchedEditIsNoChange_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<Contact>("contact");
    QTest::addColumn<bool>("stored"); // read back from the database a reader wrote
    // Cases built here are stored by the test (false); the reader sets come already read from a
    // database a reader wrote (true).
    const QList<QPair<QList<Case>, bool>> sources{
        {roundTripCases(), false},
        {reader_contacts::vcardImport(), true},
        {reader_contacts::csvImport(), true},
        {reader_contacts::itunesImport(), true},
        {reader_contacts::iphoneReadIn(), true},
        {reader_contacts::androidReadIn(), true},
    };
    for (const auto &source : sources) {
        for (const Case &c : source.first) {
            // Every case runs under both combine rules, so each source adds twice its case count
            // as rows.
            for (const QString rule : {"local", "ios"})
                QTest::newRow(qPrintable(c.first + " / " + rule)) << rule << c.second << source.second;
        }
    }
}

// Load a stored contact, accept it without touching anything: nothing may be listed, or the
// untouched entity would be written back and sent to the phone again.
void TestEditContactForm::untouchedEditIsNoChange()
{
    QFETCH(QString, rule);
    QFETCH(Contact, contact);
    QFETCH(bool, stored);
    Db db(ruleNamed(rule));
    // Reader cases already carry store ids and srcIds; cases built here get them by being stored
    // now.
    const Contact loaded = stored ? contact : db.store(contact);
    EditContactForm form(&loaded, nullptr);
    form.show();
    // Created before Save is pressed, so a refusal box is answered Ok instead of blocking.
    ModalAnswerer answerer(QMessageBox::Ok);
    press(form.findChild<QPushButton *>("btnSave"));
    // A contact with neither first nor last name (a card with a formatted name only, a backup's
    // company entry) is refused by the blank-name rule until the user types a name.
    const Entity name = loaded.entities.value(ENTITY_NAME).value(0);
    const bool nameless = name.values.value("data2").toString().trimmed().isEmpty()
        && name.values.value("data3").toString().trimmed().isEmpty();
    // 0 is also QDialog::Rejected; here it shows the dialog was not accepted, and the seen count
    // shows why.
    QCOMPARE(form.result(), nameless ? 0 : int(QDialog::Accepted));
    QCOMPARE(answerer.seen.size(), nameless ? 1 : 0);
    // Changes are asked for even after the dialog closed, as a caller would after acceptance.
    const QList<EntityChange> changes = form.getChanges(db.db.rule.data(), loaded);
    QVERIFY2(changes.isEmpty(), qPrintable(describe(changes)));
}

void TestEditContactForm::listEditorChanges_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("action");
    for (int type : {ENTITY_PHONE, ENTITY_EMAIL, ENTITY_EVENT, ENTITY_IM, ENTITY_RELATION,
                     ENTITY_POSTAL, ENTITY_WEBSITE}) {
        QStringList actions{"add", "edit", "remove"};
        // setValue ignores the value for events, so an "empty" action for them would be the same
        // as "edit".
        if (type != ENTITY_EVENT)
            actions << "empty";
        for (const QString &action : actions)
            QTest::newRow(qPrintable(QString::number(type) + " " + action)) << type << action;
    }
}

void TestEditContactForm::listEditorChanges()
{
    QFETCH(int, type);
    QFETCH(QString, action);
    Db db(new LocalDbCombineRule);
    const Contact stored = db.store(baseContact());
    EditContactForm form(&stored, nullptr);
    form.show();
    ListEditor editor = listEditorOf(editorOf(form), type);
    const Entity original = stored.entities.value(type).first();

    int expectedAction = ACTION_UPDATED;
    qint64 expectedId = original._id;
    QString expectedSrcId = original.srcId;
    if (action == "add") {
        // Row 0's button in the remove column adds an entry at the end.
        press(at<QToolButton>(editor.widget, 0, editor.removeColumn));
        // The base contact has one entry of each listed type: it fills row 1, or rows 1 to 4 for
        // postal, so the new entry starts at row 2, or at row 5 for postal.
        setValue(editor, type == ENTITY_POSTAL ? 5 : 2, type, "new");
        expectedAction = ACTION_ADDED;
        // A new entity has no store id and no srcId yet.
        expectedId = 0;
        expectedSrcId = "";
    } else if (action == "edit") {
        setValue(editor, 1, type, "changed");
    } else if (action == "remove") {
        press(at<QToolButton>(editor.widget, 1, editor.removeColumn));
        expectedAction = ACTION_DELETED;
    } else {
        // A value of blanks only counts as a deletion of the stored entity, not as an update to
        // blanks.
        setValue(editor, 1, type, "  ");
        expectedAction = ACTION_DELETED;
    }
    const QList<EntityChange> changes = form.getChanges(db.db.rule.data(), stored);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].type, type);
    QCOMPARE(changes[0].action, expectedAction);
    QCOMPARE(changes[0].entity._id, expectedId);
    QCOMPARE(changes[0].entity.srcId, expectedSrcId);
    // A deletion must carry the stored values unchanged so the removal can be matched on the
    // phone.
    if (expectedAction == ACTION_DELETED)
        QCOMPARE(changes[0].entity.values, original.values);
}

void TestEditContactForm::singlePartChanges_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("action");
    QTest::newRow("middle name") << "middle" << int(ENTITY_NAME) << int(ACTION_UPDATED);
    QTest::newRow("photo removed") << "unphoto" << int(ENTITY_PHOTO) << int(ACTION_DELETED);
    QTest::newRow("photo replaced") << "rephoto" << int(ENTITY_PHOTO) << int(ACTION_UPDATED);
    QTest::newRow("nickname cleared") << "nonick" << int(ENTITY_NICKNAME) << int(ACTION_DELETED);
    QTest::newRow("note changed") << "note" << int(ENTITY_NOTE) << int(ACTION_UPDATED);
    QTest::newRow("organisation cleared") << "noorg" << int(ENTITY_ORGANIZATION) << int(ACTION_DELETED);
    QTest::newRow("phone label from code to custom") << "label" << int(ENTITY_PHONE) << int(ACTION_UPDATED);
}

void TestEditContactForm::singlePartChanges()
{
    QFETCH(QString, edit);
    QFETCH(int, type);
    QFETCH(int, action);
    Db db(new LocalDbCombineRule);
    const Contact stored = db.store(baseContact());
    EditContactForm form(&stored, nullptr);
    ContactEditor *e = editorOf(form);
    // Each row edits exactly one field of a stored single entity without showing the form, and
    // exactly one change of that entity is expected.
    if (edit == "middle")
        e->name.txtMiddleName->setText("Q");
    else if (edit == "unphoto")
        e->clearPhoto();
    else if (edit == "rephoto")
        e->setPhoto(imageBytes(12, 12, "JPEG", Qt::green));
    else if (edit == "nonick")
        e->nickname.txtNickname->setText(" ");
    else if (edit == "note")
        e->note.txtNotes->setPlainText("other");
    else if (edit == "noorg")
        e->organization.txtCompany->clear();
    else
        at<QComboBox>(e->phoneEditor, 1, 0)->setEditText("Boat");

    const QList<EntityChange> changes = form.getChanges(db.db.rule.data(), stored);
    QCOMPARE(changes.size(), 1);
    const Entity original = stored.entities.value(type).first();
    QCOMPARE(changes[0].type, type);
    QCOMPARE(changes[0].action, action);
    QCOMPARE(changes[0].entity._id, original._id);
    QCOMPARE(changes[0].entity.srcId, original.srcId);
    // The custom label must land in data3 with code 0, not be mapped to a code.
    if (edit == "label") {
        QCOMPARE(changes[0].entity.values.value("data2").toInt(), 0);
        QCOMPARE(changes[0].entity.values.value("data3").toString(), QString("Boat"));
    }
    // A replaced photo must carry data4 as the hash of its new bytes.
    if (edit == "rephoto")
        QCOMPARE(changes[0].entity.values.value("data4").toString(),
                 photoHash(changes[0].entity.values.value("data15").toByteArray()));
    // Asking again gives the same list.
    QCOMPARE(describe(form.getChanges(db.db.rule.data(), stored)), describe(changes));
}

void TestEditContactForm::newPhotoAndBlankNickname()
{
    Db db(new LocalDbCombineRule);
    Contact c(0, "", "Ann");
    c.entities[ENTITY_NAME] << entity({{"data2", "Ann"}});
    const Contact stored = db.store(c);
    EditContactForm form(&stored, nullptr);
    ContactEditor *e = editorOf(form);
    // A nickname of blanks for a contact with no stored nickname must add nothing.
    e->nickname.txtNickname->setText("   ");
    QVERIFY(form.getChanges(db.db.rule.data(), stored).isEmpty());
    e->setPhoto(imageBytes(8, 8, "JPEG"));
    const QList<EntityChange> changes = form.getChanges(db.db.rule.data(), stored);
    // Only the photo appears, as an addition with no id and no srcId.
    QCOMPARE(describe(changes), QString("2/1/0/"));
}

void TestEditContactForm::imCustomProtocolByRule_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("expected");
    // The local rule reports the changed custom protocol as one change; the iOS rule reports none.
    QTest::newRow("local") << "local" << 1;
    QTest::newRow("ios") << "ios" << 0;
}

void TestEditContactForm::imCustomProtocolByRule()
{
    QFETCH(QString, rule);
    QFETCH(int, expected);
    Db db(ruleNamed(rule));
    const Contact stored = db.store(baseContact());
    EditContactForm form(&stored, nullptr);
    // Column 1 of the first IM entry is the protocol combo.
    at<QComboBox>(editorOf(form)->imEditor, 1, 1)->setEditText("CorpTalk");
    const QList<EntityChange> changes = form.getChanges(db.db.rule.data(), stored);
    QCOMPARE(changes.size(), expected);
    if (expected)
        QCOMPARE(changes[0].entity.values.value("data6").toString(), QString("CorpTalk"));
}

void TestEditContactForm::changeOrder()
{
    Db db(new LocalDbCombineRule);
    const Contact stored = db.store(baseContact());
    EditContactForm form(&stored, nullptr);
    form.show();
    ContactEditor *e = editorOf(form);
    // Edits are made in the order postal, email, phone; the list must come out as phone, email,
    // postal regardless.
    press(at<QToolButton>(e->addressEditor, 1, 3));
    at<QLineEdit>(e->emailEditor, 1, 1)->setText("new@b");
    // The base contact has one phone entry at row 1, so the added entry is at row 2.
    press(at<QToolButton>(e->phoneEditor, 0, 2));
    at<QLineEdit>(e->phoneEditor, 2, 1)->setText("777");
    const QList<EntityChange> changes = form.getChanges(db.db.rule.data(), stored);
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes[0].type, int(ENTITY_PHONE));
    QCOMPARE(changes[0].action, int(ACTION_ADDED));
    QCOMPARE(changes[1].type, int(ENTITY_EMAIL));
    QCOMPARE(changes[1].action, int(ACTION_UPDATED));
    QCOMPARE(changes[2].type, int(ENTITY_POSTAL));
    QCOMPARE(changes[2].action, int(ACTION_DELETED));
}

// A value past a line edit's default limit shows whole, so an edit of it keeps all of it.
void TestEditContactForm::longValuesEditWhole()
{
    // 10 characters repeated 3300 times plus "end" is 33,003 characters, just past the 32,767
    // limit.
    const QString longText = QString("abcdefghij").repeated(3300) + "end";
    Contact c(0, "", "Ann Lee");
    auto &e = c.entities;
    e[ENTITY_NAME] << entity({{"data1", "Ann Lee"}, {"data2", longText + "F"}, {"data3", longText + "L"},
                              {"data4", longText + "M"}, {"data5", longText + "P"}, {"data6", longText + "S"}});
    e[ENTITY_PHONE] << entity(typed(longText + "1", 0, longText + "Boat"));
    e[ENTITY_EMAIL] << entity(typed(longText + "2", 1));
    e[ENTITY_NICKNAME] << entity(typed(longText + "3", 1));
    e[ENTITY_IM] << entity({{"data1", longText + "4"}, {"data2", 1}, {"data5", 0}, {"data6", longText + "Chat"}});
    e[ENTITY_ORGANIZATION] << entity({{"data1", longText + "5"}, {"data4", longText + "6"}, {"data5", longText + "7"}});
    e[ENTITY_RELATION] << entity(typed(longText + "8", 1));
    e[ENTITY_POSTAL] << entity({{"data2", 1}, {"data7", longText + "9"}, {"data8", longText + "A"},
                                {"data9", longText + "B"}, {"data10", longText + "C"}});
    e[ENTITY_WEBSITE] << entity(typed(longText + "D", 1));
    // Name parts 5, phone value and label 2, email 1, nickname 1, IM value and protocol 2,
    // organisation 3, relation 1, postal city to country 4, website 1: 20 in all. The street is a
    // text edit and is not counted.
    const int longFields = 20;
    Db db(new LocalDbCombineRule);
    const Contact stored = db.store(c);
    EditContactForm form(&stored, nullptr);
    form.show();

    QStringList typed;
    // Combo boxes with an editable text hold a QLineEdit child, so custom labels and protocols are
    // found here too.
    for (QLineEdit *edit : editorOf(form)->findChildren<QLineEdit *>()) {
        // Every long field holds longText plus a suffix, so only the 20 long ones pass.
        if (edit->text().size() <= longText.size())
            continue;
        edit->setFocus();
        // Moves the cursor to the end without selecting, so the typed "!" is appended rather than
        // replacing the text.
        edit->end(false);
        QTest::keyClick(edit, Qt::Key_Exclam);
        typed << edit->text();
    }
    QCOMPARE(typed.size(), longFields);
    QStringList written;
    for (const EntityChange &change : form.getChanges(db.db.rule.data(), stored)) {
        QCOMPARE(change.action, int(ACTION_UPDATED));
        for (const QVariant &value : change.entity.values)
            written << value.toString();
    }
    for (const QString &text : typed) {
        QVERIFY(text.endsWith("!"));
        // Each appended text must reach the change list whole; the failure message shows only its
        // last 12 characters.
        QVERIFY2(written.contains(text), qPrintable(text.right(12)));
    }
}

void TestEditContactForm::manyRowsShowWhereScrolled_data()
{
    QTest::addColumn<int>("type");
    for (int type : {ENTITY_PHONE, ENTITY_EMAIL, ENTITY_EVENT, ENTITY_IM, ENTITY_RELATION,
                     ENTITY_POSTAL, ENTITY_WEBSITE})
        QTest::newRow(qPrintable(QString::number(type))) << type;
}

// A list of hundreds of entries: wherever the editor is scrolled, the rows in view are there to
// be seen and edited, and the rows never shown read back as stored.
void TestEditContactForm::manyRowsShowWhereScrolled()
{
    QFETCH(int, type);
    // Enough rows that most of the list lies outside the viewport at any scroll position.
    const int count = 300;
    Contact c(0, "", "Ann Lee");
    c.entities[ENTITY_NAME] << entity({{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}});
    for (int i = 0; i < count; ++i) {
        const QString value = QString("v%1").arg(i);
        if (type == ENTITY_EVENT)
            c.entities[type] << entity(typed(QDateTime(QDate(1980, 1, 1).addDays(i), QTime(0, 0)).toString(Qt::ISODate), 3));
        else if (type == ENTITY_POSTAL)
            c.entities[type] << entity({{"data2", 1}, {"data10", value}});
        else if (type == ENTITY_IM)
            c.entities[type] << entity({{"data1", value}, {"data2", 1}, {"data5", 4}});
        else
            c.entities[type] << entity(typed(value, 1));
    }
    Db db(new LocalDbCombineRule);
    const Contact stored = db.store(c);
    EditContactForm form(&stored, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ContactEditor *editor = editorOf(form);
    const ListEditor list = listEditorOf(editor, type);
    // The list editor lays its entries out in a grid.
    auto *grid = static_cast<QGridLayout *>(list.widget->layout());
    const int span = type == ENTITY_POSTAL ? 4 : 1;
    // For 300 entries, other types end at row 300 with 301 grid rows; postal spans 4 rows per
    // entry, ending at row 1197 with 1201 grid rows.
    const int lastRow = 1 + (count - 1) * span;
    QCOMPARE(grid->rowCount(), lastRow + span);

    QScrollBar *bar = editor->verticalScrollBar();
    for (const double part : {0.0, 0.4, 0.7, 1.0}) {
        // Sets the position up to ten times while processing events, because the maximum can
        // change as rows come into view and are laid out.
        for (int i = 0; i < 10 && bar->value() != int(bar->maximum() * part); ++i) {
            bar->setValue(int(bar->maximum() * part));
            QCoreApplication::processEvents();
        }
        const QRect view = editor->viewport()->rect();
        int shown = 0;
        for (int r = 1; r < grid->rowCount(); ++r) {
            const QRect cell = grid->cellRect(r, 0);
            const QRect inView(list.widget->mapTo(editor->viewport(), cell.topLeft()), cell.size());
            if (!inView.intersects(view))
                continue;
            // Every grid row meeting the viewport must have no minimum height set.
            QVERIFY2(grid->rowMinimumHeight(r) == 0, qPrintable(QString("row %1 at %2").arg(r).arg(part)));
            ++shown;
        }
        // At the top the list may still be below the first screen, so rows in view are only
        // required once scrolled.
        if (part > 0.0)
            QVERIFY(shown > 0);
    }
    QVERIFY(bar->maximum() > 0);
    // After scrolling to the end, the value widget of the last entry must be visible; for postal
    // that is the country line edit holding "v299".
    QWidget *last = at<QWidget>(list.widget, lastRow, list.valueColumn);
    QVERIFY(last);
    QVERIFY(!last->visibleRegion().isEmpty());
    if (auto *edit = qobject_cast<QLineEdit *>(last))
        QCOMPARE(edit->text(), QString("v%1").arg(count - 1));

    // Scrolling alone must not list any change.
    QVERIFY2(form.getChanges(db.db.rule.data(), stored).isEmpty(),
             qPrintable(describe(form.getChanges(db.db.rule.data(), stored))));
    setValue(list, lastRow, type, "changed");
    const QList<EntityChange> changes = form.getChanges(db.db.rule.data(), stored);
    // Editing the last entry gives exactly one update of the last stored entity, with its id and
    // srcId.
    QCOMPARE(describe(changes), describe({EntityChange(type, ACTION_UPDATED, stored.entities.value(type).last())}));
}

// Applied to the store, an update must not cost the row what the editor has no field for.
void TestEditContactForm::updateKeepsValuesWithoutField()
{
    Db db(new LocalDbCombineRule);
    const Contact stored = db.store(baseContact());
    EditContactForm form(&stored, nullptr);
    ContactEditor *e = editorOf(form);
    e->name.txtFirstName->setText("Anna");
    e->nickname.txtNickname->setText("Nan");
    // Row 1 column 1 of the address editor is the country.
    at<QLineEdit>(e->addressEditor, 1, 1)->setText("USA");
    const QList<EntityChange> changes = form.getChanges(db.db.rule.data(), stored);
    QCOMPARE(changes.size(), 3);
    // Applies the listed updates to the store as a sync would, then reads the contact back.
    for (const EntityChange &change : changes)
        db.db.updateEntity(change.type, change.entity);
    const Contact after = db.db.contact(stored._id);
    const Entity name = after.entities[ENTITY_NAME].first();
    QCOMPARE(name.values.value("data2").toString(), QString("Anna"));
    // The full name is rebuilt from the parts, while data7, which has no field, keeps its stored
    // value.
    QCOMPARE(name.values.value("data1").toString(), QString("Anna Lee"));
    QCOMPARE(name.values.value("data7").toString(), QString("an"));
    QCOMPARE(after.entities[ENTITY_NICKNAME].first().values.value("data3").toString(), QString("Pet"));
    const Entity postal = after.entities[ENTITY_POSTAL].first();
    QCOMPARE(postal.values.value("data10").toString(), QString("USA"));
    QCOMPARE(postal.values.value("data11").toString(), QString("Downtown"));
    // The formatted address is rebuilt from street and country.
    QCOMPARE(postal.values.value("data1").toString(), QString("1 Main St\nUSA"));
}

void TestEditContactForm::newContactListsOnlyAdditions()
{
    Db db(new IOSContactCombineRule);
    const Contact empty;
    // A database is passed for the duplicate-name lookup; this contact has no stored counterpart.
    EditContactForm form(&empty, &db.db);
    form.show();
    ContactEditor *e = editorOf(form);
    e->name.txtFirstName->setText("Ann");
    e->organization.txtCompany->setText("Acme");
    press(at<QToolButton>(e->phoneEditor, 0, 2));
    at<QLineEdit>(e->phoneEditor, 1, 1)->setText("555");
    press(at<QToolButton>(e->emailEditor, 0, 2)); // left empty: dropped
    const QList<EntityChange> changes = form.getChanges(db.db.rule.data(), empty);
    // Three additions, none with an id or srcId; the empty email row and every untouched type are
    // left out.
    QCOMPARE(describe(changes), QString("1/1/0/ 3/1/0/ 10/1/0/"));
    // With only a first name given, the full name is that first name alone.
    QCOMPARE(changes[0].entity.values.value("data1").toString(), QString("Ann"));
}

void TestEditContactForm::blankNameIsRefused_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("both empty") << "" << "" << false;
    // Blanks alone count as an empty name.
    QTest::newRow("two spaces") << "  " << "" << false;
    QTest::newRow("last name only") << "" << "Lee" << true;
    QTest::newRow("first name only") << "Ann" << "" << true;
}

void TestEditContactForm::blankNameIsRefused()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(bool, accepted);
    EditContactForm form(nullptr, nullptr);
    form.show();
    ContactEditor *e = editorOf(form);
    // A prefix alone is not a name, and after a refusal it must still be in its field.
    e->name.txtPrefix->setText("Dr");
    e->name.txtFirstName->setText(first);
    e->name.txtLastName->setText(last);
    ModalAnswerer answerer(QMessageBox::Ok);
    press(form.findChild<QPushButton *>("btnSave"));
    QCOMPARE(form.result() == QDialog::Accepted, accepted);
    if (!accepted) {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QString("First name or Last name can't be blank."));
        QVERIFY(form.isVisible());
        QCOMPARE(e->name.txtPrefix->text(), QString("Dr"));
    }
}

void TestEditContactForm::duplicateNameOfNewContact()
{
    Db db(new LocalDbCombineRule);
    Contact existing(0, "", "Ann Lee");
    existing.entities[ENTITY_NAME] << entity({{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}});
    const Contact stored = db.store(existing);
    // The copy keeps the same Ann Lee name entity; only its full name differs, so two stored
    // contacts have that first and last name.
    Contact other = existing;
    other.fullName = "Bo Ek";
    const Contact storedOther = db.store(other);

    const Contact empty;
    EditContactForm form(&empty, &db.db);
    form.show();
    ContactEditor *e = editorOf(form);
    // The match ignores case, and the message quotes the name as typed.
    e->name.txtFirstName->setText("ann");
    e->name.txtLastName->setText("LEE");
    {
        ModalAnswerer answerer(QMessageBox::Ok);
        press(form.findChild<QPushButton *>("btnSave"));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QString("Contact ann LEE has already existed."));
        QVERIFY(form.result() != QDialog::Accepted);
    }
    // A middle name makes the name differ from both stored contacts, so Save accepts.
    e->name.txtMiddleName->setText("Q");
    press(form.findChild<QPushButton *>("btnSave"));
    QCOMPARE(form.result(), int(QDialog::Accepted));

    // An existing contact may take another contact's name.
    EditContactForm edit(&storedOther, nullptr);
    edit.show();
    editorOf(edit)->name.txtFirstName->setText("Ann");
    editorOf(edit)->name.txtLastName->setText("Lee");
    press(edit.findChild<QPushButton *>("btnSave"));
    QCOMPARE(edit.result(), int(QDialog::Accepted));
}

void TestEditContactForm::failedLookupKeepsDialogOpen()
{
    // The folder does not exist and the database is never created, so the duplicate lookup fails.
    LocalDb broken("/nonexistent-folder/contacts.db",
                   QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    const Contact empty;
    EditContactForm form(&empty, &broken);
    form.show();
    editorOf(form)->name.txtFirstName->setText("Ann");
    ModalAnswerer answerer(QMessageBox::Ok);
    press(form.findChild<QPushButton *>("btnSave"));
    QCOMPARE(answerer.seen.size(), 1);
    // A failed lookup shows a critical box rather than accepting or claiming a duplicate.
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    QVERIFY(form.result() != QDialog::Accepted);
    QVERIFY(form.isVisible());
}

void TestEditContactForm::cancelAsks()
{
    EditContactForm form(nullptr, nullptr);
    form.show();
    editorOf(form)->name.txtFirstName->setText("Ann");
    {
        ModalAnswerer no(QMessageBox::No);
        press(form.findChild<QPushButton *>("btnCancel"));
        QCOMPARE(no.seen.size(), 1);
        // Answering No keeps the dialog open with the typed text in place.
        QCOMPARE(no.seen[0].text, QString("Discard the editing?"));
        QVERIFY(form.isVisible());
        QCOMPARE(editorOf(form)->name.txtFirstName->text(), QString("Ann"));
    }
    ModalAnswerer yes(QMessageBox::Yes);
    press(form.findChild<QPushButton *>("btnCancel"));
    QCOMPARE(yes.seen.size(), 1);
    // Answering Yes closes the dialog as rejected.
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(!form.isVisible());
}

void TestEditContactForm::escapeAndKeypadEnterDoNothing()
{
    EditContactForm form(nullptr, nullptr);
    form.show();
    editorOf(form)->name.txtFirstName->setText("Ann");
    // Neither key may close or accept the dialog.
    QTest::keyClick(&form, Qt::Key_Escape);
    QTest::keyClick(&form, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(form.isVisible());
    // 0 equals QDialog::Rejected, so visibility is what shows the dialog was not closed.
    QCOMPARE(form.result(), 0);
}

void TestEditContactForm::titles_data()
{
    QTest::addColumn<bool>("withContact");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("title");
    // The name is shown as plain text, so markup appears literally in the title.
    QTest::newRow("existing") << true << "Ann <b>Lee</b>" << "Edit Contact Ann <b>Lee</b>";
    // A contact with an empty full name and no contact at all get different titles.
    QTest::newRow("empty name") << true << "" << "Add New Contact";
    QTest::newRow("no contact") << false << "" << "Add Contact";
}

void TestEditContactForm::titles()
{
    QFETCH(bool, withContact);
    QFETCH(QString, fullName);
    QFETCH(QString, title);
    const Contact c(1, "", fullName);
    EditContactForm form(withContact ? &c : nullptr, nullptr);
    QCOMPARE(form.windowTitle(), title);
    auto *lbTitle = form.findChild<QLabel *>("lbTitle");
    QCOMPARE(lbTitle->text(), title);
    QCOMPARE(lbTitle->textFormat(), Qt::PlainText);
    QCOMPARE(form.objectName(), QString("EditContactForm"));
    // The dialog is frameless, styled and of fixed size 500 by 660.
    QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!form.styleSheet().isEmpty());
    QCOMPARE(form.size(), QSize(500, 660));
}

// Creates the application object the widget tests need and runs every private slot in declaration
// order.
QTEST_MAIN(TestEditContactForm)
#include "TestEditContactForm.moc"
