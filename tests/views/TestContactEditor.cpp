/*
 * Tests ContactEditor, both empty and after setContact. It reads the edits back through
 * nameEntity, organizationEntity, nicknameEntity, noteEntity and photoEntity, and through each
 * list editor's entities(). Photo tests call eventFilter on the photo label directly, while
 * ChooserGuard answers the file chooser. Together they cover how a picked image is resized and
 * re-encoded, which stored values survive untouched, when edited text is trimmed, and that only
 * the first entity of a single kind loads.
 */
#include "AddrEntitiesEditor.h"
#include "ContactEditor.h"
#include "DateEntitiesEditor.h"
#include "EntityLabels.h"
#include "GenericEntitiesEditor.h"
#include "IMEntitiesEditor.h"
#include "ViewsTestHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace pim;
using namespace views_test;

namespace {

// The keys passed to the list editors' entities(). In phoneWithoutTypeIsTypeZero, T holds a
// number's type and V its text.
const QString T = QStringLiteral("data2"), L = QStringLiteral("data3"), V = QStringLiteral("data1");

void pressPhoto(ContactEditor &editor, Qt::MouseButton button, bool *consumed = nullptr)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), button, button,
                      Qt::NoModifier);
    // Calls the filter directly rather than sending the event, so its return value can be checked.
    const bool result = editor.eventFilter(editor.photo.lbPhoto, &press);
    if (consumed)
        *consumed = result;
}

QImage placeholder64()
{
    // FastTransformation and ARGB32 match how the editor's pixmap is compared in shown(), so equal
    // images compare equal pixel for pixel.
    return QImage(":res/empty_contact.png")
        .scaledToWidth(64, Qt::FastTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

QImage shown(const QLabel *label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

QList<QLineEdit *> nineFields(ContactEditor &e)
{
    // Kept in the order of the placeholder list in newEditorIsEmpty.
    return {e.name.txtPrefix, e.name.txtFirstName, e.name.txtMiddleName, e.name.txtLastName,
            e.name.txtSuffix, e.nickname.txtNickname, e.organization.txtJobTitle,
            e.organization.txtDepartment, e.organization.txtCompany};
}

int rowsOf(ContactEditor &e)
{
    // Counts the rows of all seven list editors. The IM and address editors take no keys.
    return e.phoneEditor->entities(T, L, V).size() + e.emailEditor->entities(T, L, V).size()
        + e.dateEditor->entities(T, L, V).size() + e.imEditor->entities().size()
        + e.relationEditor->entities(T, L, V).size() + e.addressEditor->entities().size()
        + e.websiteEditor->entities(T, L, V).size();
}

} // namespace

class TestContactEditor : public QObject
{
    Q_OBJECT
private slots:
    void newEditorIsEmpty();
    void pickedPhotoIsScaledAndReencoded_data();
    void pickedPhotoIsScaledAndReencoded();
    void pickingNothingChangesNothing_data();
    void pickingNothingChangesNothing();
    void deletePhotoKeepsIdentity();
    void unreadableStoredPhotoIsKept();
    void widthRule();
    void loadsFirstOfSingleTypes();
    void untouchedFieldsBuildAsStored();
    void editedFieldsAreTrimmed();
    void fullNameSkipsMissingParts();
    void nicknameAndNoteBuild();
    void phoneWithoutTypeIsTypeZero();
};

void TestContactEditor::newEditorIsEmpty()
{
    // A new editor shows the placeholder photo, which can be clicked, and nine empty line fields
    // with their placeholders. It has no rows, and its notes field accepts plain text only, capped
    // at 80 pixels high.
    ContactEditor editor(nullptr);
    QCOMPARE(shown(editor.photo.lbPhoto), placeholder64());
    QCOMPARE(editor.photo.lbPhoto->accessibleName(), QString("lbPhoto"));
    QCOMPARE(editor.photo.lbPhoto->cursor().shape(), Qt::PointingHandCursor);
    const QStringList placeholders{"Prefix", "First Name", "Middle Name", "Last Name", "Suffix",
                                   "Nickname", "Job Title", "Department", "Company"};
    const QList<QLineEdit *> fields = nineFields(editor);
    for (int i = 0; i < fields.size(); ++i) {
        QVERIFY(fields[i]->text().isEmpty());
        QCOMPARE(fields[i]->placeholderText(), placeholders[i]);
    }
    QCOMPARE(rowsOf(editor), 0);
    QVERIFY(editor.note.txtNotes->toPlainText().isEmpty());
    QVERIFY(!editor.note.txtNotes->acceptRichText());
    QCOMPARE(editor.note.txtNotes->maximumHeight(), 80);
    QVERIFY(!editor.widgetResizable());

    // An empty name builds with id 0 and a srcId that is empty but not null. Every name part reads
    // back as an empty string.
    const Entity name = editor.nameEntity();
    QCOMPARE(name._id, 0);
    QVERIFY(!name.srcId.isNull());
    QVERIFY(name.srcId.isEmpty());
    for (const char *key : {"data1", "data2", "data3", "data4", "data5", "data6"})
        QCOMPARE(name.values.value(key).toString(), QString());
}

void TestContactEditor::pickedPhotoIsScaledAndReencoded_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("stored");
    // The stored image keeps its ratio, with its longer side at 320. So 100x50 grows to 320x160,
    // 1000x2000 shrinks to 160x320, and a 64x64 PNG becomes a 320x320 JPEG.
    QTest::newRow("wide jpeg enlarged") << QSize(100, 50) << QByteArray("JPEG") << QSize(320, 160);
    QTest::newRow("tall jpeg reduced") << QSize(1000, 2000) << QByteArray("JPEG") << QSize(160, 320);
    QTest::newRow("png becomes jpeg") << QSize(64, 64) << QByteArray("PNG") << QSize(320, 320);
}

void TestContactEditor::pickedPhotoIsScaledAndReencoded()
{
    QFETCH(QSize, source);
    QFETCH(QByteArray, format);
    QFETCH(QSize, stored);
    QTemporaryDir dir;
    const QString path = dir.filePath(format == "PNG" ? "pick.png" : "pick.jpg");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(imageBytes(source.width(), source.height(), format));
    file.close();

    ChooserGuard chooser(path);
    ContactEditor editor(nullptr);
    bool consumed = false;
    pressPhoto(editor, Qt::LeftButton, &consumed);
    QVERIFY(consumed);
    QCOMPARE(chooser.asked, QStringList{"Images (*.png *.jpg)"});
    // The bytes must begin with the JPEG start marker whatever the picked format was.
    QVERIFY(editor.photo.image.startsWith("\xFF\xD8")); // JPEG
    QImage image;
    QVERIFY(image.loadFromData(editor.photo.image, "JPEG"));
    QCOMPARE(image.size(), stored);
    QCOMPARE(editor.photo.lbPhoto->pixmap().width(), 64);
    // The label shows the photo 64 wide. data4 of the built entity must be photoHash of the stored
    // bytes, not of the picked file.
    QCOMPARE(editor.photoEntity().values.value("data4").toString(),
             photoHash(editor.photo.image));
}

void TestContactEditor::pickingNothingChangesNothing_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("button");
    // A null answer stands for a cancelled chooser, and a text file stands for a pick that isn't
    // an image. Right and middle presses must not ask at all.
    QTest::newRow("cancelled") << QString() << int(Qt::LeftButton);
    QTest::newRow("not a picture") << QString(TEST_DATA_DIR "/../CMakeLists.txt") << int(Qt::LeftButton);
    QTest::newRow("right button") << QString("/never") << int(Qt::RightButton);
    QTest::newRow("middle button") << QString("/never") << int(Qt::MiddleButton);
}

void TestContactEditor::pickingNothingChangesNothing()
{
    QFETCH(QString, answer);
    QFETCH(int, button);
    ChooserGuard chooser(answer);
    ContactEditor editor(nullptr);
    const QByteArray before = imageBytes(20, 20, "JPEG");
    editor.setPhoto(before);
    bool consumed = false;
    pressPhoto(editor, Qt::MouseButton(button), &consumed);
    // Every press is consumed. The chooser is asked only for the left button, and the photo bytes
    // stay as they were in all cases.
    QVERIFY(consumed);
    QCOMPARE(chooser.asked.isEmpty(), button != Qt::LeftButton);
    QCOMPARE(editor.photo.image, before);
}

void TestContactEditor::deletePhotoKeepsIdentity()
{
    ContactEditor editor(nullptr);
    Contact c(1, "", "Ann");
    c.entities[ENTITY_PHOTO] << entity({{"data15", imageBytes(20, 20, "JPEG")}}, 77, "ph77");
    editor.setContact(&c);
    QVERIFY(shown(editor.photo.lbPhoto) != placeholder64());
    QLabel *link = nullptr;
    // The delete control is the label whose text contains "Delete Photo", and it is triggered
    // through its link signal.
    for (QLabel *label : editor.findChildren<QLabel *>()) {
        if (label->text().contains("Delete Photo"))
            link = label;
    }
    QVERIFY(link);
    emit link->linkActivated("#");
    // The image is cleared while _id 77 and srcId "ph77" stay, so the entity still names the
    // stored row. holdsPhoto then reports false.
    QVERIFY(editor.photo.image.isEmpty());
    QCOMPARE(editor.photo._id, 77);
    QCOMPARE(editor.photo.srcId, QString("ph77"));
    QCOMPARE(shown(editor.photo.lbPhoto), placeholder64());
    QVERIFY(!editor.holdsPhoto());
    emit link->linkActivated("#"); // on an empty photo: still empty
    QVERIFY(editor.photo.image.isEmpty());
}

// Unreadable stored bytes show the placeholder but are kept as they are, so building the entity
// gives back the same bytes. The stored hash "h" is also kept rather than recomputed.
void TestContactEditor::unreadableStoredPhotoIsKept()
{
    ContactEditor editor(nullptr);
    Contact c(1, "", "Ann");
    c.entities[ENTITY_PHOTO] << entity({{"data15", QByteArray("garbage")}, {"data4", "h"}}, 5);
    editor.setContact(&c);
    QCOMPARE(editor.photo.image, QByteArray("garbage"));
    QCOMPARE(shown(editor.photo.lbPhoto), placeholder64());
    QCOMPARE(editor.photoEntity().values.value("data15").toByteArray(), QByteArray("garbage"));
    QCOMPARE(editor.photoEntity().values.value("data4").toString(), QString("h"));
}

void TestContactEditor::widthRule()
{
    ContactEditor editor(nullptr);
    editor.resize(500, 400);
    editor.show();
    // At 500 wide, the content's minimum width must be 460 and the horizontal scroll bar must stay
    // off.
    QCOMPARE(editor.content->minimumWidth(), 460);
    QCOMPARE(editor.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// For organization, name, nickname and note, only the first entity of each list loads, and its _id
// is the one kept.
void TestContactEditor::loadsFirstOfSingleTypes()
{
    Contact c(1, "", "Ann");
    c.entities[ENTITY_ORGANIZATION] << entity({{"data1", "Acme"}, {"data4", "Boss"}, {"data5", "HQ"}}, 1)
                                    << entity({{"data1", "Other"}}, 2);
    c.entities[ENTITY_NAME] << entity({{"data2", "Ann"}}, 3) << entity({{"data2", "Second"}}, 4);
    c.entities[ENTITY_NICKNAME] << entity({{"data1", "A"}}, 5) << entity({{"data1", "B"}}, 6);
    c.entities[ENTITY_NOTE] << entity({{"data1", "one"}}, 7) << entity({{"data1", "two"}}, 8);
    ContactEditor editor(nullptr);
    editor.setContact(&c);
    QCOMPARE(editor.organization.txtCompany->text(), QString("Acme"));
    QCOMPARE(editor.organization.txtJobTitle->text(), QString("Boss"));
    QCOMPARE(editor.organization.txtDepartment->text(), QString("HQ"));
    QCOMPARE(editor.organization._id, 1);
    QCOMPARE(editor.name.txtFirstName->text(), QString("Ann"));
    QCOMPARE(editor.nickname.txtNickname->text(), QString("A"));
    QCOMPARE(editor.note.txtNotes->toPlainText(), QString("one"));
    QCOMPARE(editor.note._id, 7);
}

// A field left as it was loaded gives back the stored value, blanks included, so that an edit
// that did not touch it is no change.
void TestContactEditor::untouchedFieldsBuildAsStored()
{
    Contact c(1, "", "Ann");
    c.entities[ENTITY_NAME] << entity({{"data2", " Ann "}, {"data3", "Lee"}, {"data7", "an"}}, 3, "n3");
    c.entities[ENTITY_NOTE] << entity({{"data1", "  note \n"}}, 7);
    ContactEditor editor(nullptr);
    editor.setContact(&c);
    QCOMPARE(editor.name.txtFirstName->text(), QString(" Ann "));
    const Entity name = editor.nameEntity();
    QCOMPARE(name._id, 3);
    QCOMPARE(name.srcId, QString("n3"));
    QCOMPARE(name.values.value("data2").toString(), QString(" Ann "));
    // The full name is built from the parts as stored, so the blanks around " Ann " still show as
    // a double space before "Lee". data7 has no field and is dropped.
    QCOMPARE(name.values.value("data1").toString(), QString("Ann  Lee"));
    QVERIFY(!name.values.contains("data7")); // the editor has no field for it
    QCOMPARE(editor.noteEntity().values.value("data1").toString(), QString("  note \n"));
}

void TestContactEditor::editedFieldsAreTrimmed()
{
    Contact c(1, "", "Ann");
    c.entities[ENTITY_NAME] << entity({{"data2", " Ann "}}, 3);
    c.entities[ENTITY_NOTE] << entity({{"data1", "x"}}, 7);
    ContactEditor editor(nullptr);
    editor.setContact(&c);
    // Text set after loading comes back trimmed. The organization had no stored entity, so it
    // builds with _id 0 and without a data2 key.
    editor.name.txtFirstName->setText("  Anna ");
    editor.note.txtNotes->setPlainText("\n  new note  \n");
    editor.organization.txtCompany->setText(" Acme ");
    QCOMPARE(editor.nameEntity().values.value("data2").toString(), QString("Anna"));
    QCOMPARE(editor.noteEntity().values.value("data1").toString(), QString("new note"));
    const Entity org = editor.organizationEntity();
    QCOMPARE(org._id, 0);
    QCOMPARE(org.values.value("data1").toString(), QString("Acme"));
    QVERIFY(!org.values.contains("data2"));
}

void TestContactEditor::fullNameSkipsMissingParts()
{
    ContactEditor editor(nullptr);
    editor.name.txtPrefix->setText("Dr");
    editor.name.txtMiddleName->setText(" Q ");
    editor.name.txtLastName->setText("Lee");
    // Empty first name and suffix are skipped, and the edited " Q " comes back as "Q", giving "Dr
    // Q Lee".
    QCOMPARE(editor.nameEntity().values.value("data1").toString(), QString("Dr Q Lee"));
}

void TestContactEditor::nicknameAndNoteBuild()
{
    Contact c(1, "", "Ann");
    c.entities[ENTITY_NICKNAME] << entity({{"data1", "Annie"}, {"data2", "3"}, {"data3", "Pet"}}, 4);
    c.entities[ENTITY_NOTE] << entity({{"data1", "<b>not bold</b>\nline"}}, 5);
    ContactEditor editor(nullptr);
    editor.setContact(&c);
    const Entity nick = editor.nicknameEntity();
    // The stored nickname type 3 builds as 1 and its data3 label is dropped. The note's markup
    // stays literal text, both in the field and in the built entity.
    QCOMPARE(nick.values.value("data2").toInt(), 1);
    QVERIFY(!nick.values.contains("data3"));
    QCOMPARE(nick.values.value("data1").toString(), QString("Annie"));
    QCOMPARE(editor.note.txtNotes->toPlainText(), QString("<b>not bold</b>\nline"));
    QCOMPARE(editor.noteEntity().values.value("data1").toString(), QString("<b>not bold</b>\nline"));
}

void TestContactEditor::phoneWithoutTypeIsTypeZero()
{
    Contact c(1, "", "Ann");
    // A phone with no data2 loads as type 0 and keeps its _id and srcId.
    c.entities[ENTITY_PHONE] << entity({{"data1", "555"}}, 4, "p4");
    ContactEditor editor(nullptr);
    editor.setContact(&c);
    const QList<Entity> phones = editor.phoneEditor->entities(T, L, V);
    QCOMPARE(phones.size(), 1);
    QCOMPARE(phones[0]._id, 4);
    QCOMPARE(phones[0].srcId, QString("p4"));
    QCOMPARE(phones[0].values.value(T).toInt(), 0);
    QCOMPARE(phones[0].values.value(V).toString(), QString("555"));
}

QTEST_MAIN(TestContactEditor)
#include "TestContactEditor.moc"
