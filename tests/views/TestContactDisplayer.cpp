/*
 * Tests how ContactDisplayer shows one contact read-only. Each test builds a Contact from entity()
 * values and hands it to setContact, then reads the page widget back. The page's layout holds a
 * header first, with the name label as its second item, and then one section per kind of data,
 * each a title label followed by item labels. Photo tests send presses to the photo label while
 * ChooserGuard answers the file chooser. ModalAnswerer answers warning boxes. Texts too long for
 * labels must end up in a single LongTextBox.
 */
#include "ContactDisplayer.h"
#include "EntityItemFormatters.h"
#include "LongTextBox.h"
#include "ModalAnswerer.h"
#include "ViewsTestHelpers.h"

#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace pim;
using namespace views_test;

namespace {

// One contact with nearly every entity kind; the second argument of entity() is the row id. The
// first organization feeds the header, while the two others show in the Organization section. The
// 200x100 photo must show as 128x64, and the group entity shows nowhere in the expected sections.
Contact fullContact()
{
    Contact c(3, "c3", "Ann Lee");
    auto &e = c.entities;
    e[ENTITY_NAME] << entity({{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}}, 30);
    e[ENTITY_PHOTO] << entity({{"data15", imageBytes(200, 100, "JPEG")}}, 31);
    e[ENTITY_PHONE] << entity({{"data1", "555 0100"}, {"data2", "2"}}, 32)
                    << entity({{"data1", "555 0101"}, {"data2", "1"}}, 33);
    e[ENTITY_EMAIL] << entity({{"data1", "ann@example.com"}, {"data2", "2"}}, 34);
    e[ENTITY_NICKNAME] << entity({{"data1", "Annie"}}, 35);
    e[ENTITY_EVENT] << entity({{"data1", "1980-05-17T00:00:00"}, {"data2", "3"}}, 36);
    e[ENTITY_GROUP] << entity({{"data1", "4"}}, 37);
    e[ENTITY_IM] << entity({{"data1", "jdoe"}, {"data2", "1"}, {"data5", "4"}}, 38);
    e[ENTITY_NOTE] << entity({{"data1", "Met at the fair"}}, 39);
    e[ENTITY_ORGANIZATION] << entity({{"data1", "Acme"}, {"data4", "Manager"}, {"data5", "Sales"}}, 40)
                           << entity({{"data1", "Side Ltd"}, {"data2", "1"}}, 41)
                           << entity({{"data1", "Third Co"}, {"data2", "1"}}, 42);
    e[ENTITY_RELATION] << entity({{"data1", "Bob"}, {"data2", "2"}}, 43);
    e[ENTITY_POSTAL] << entity({{"data2", "1"}, {"data4", "1 Main St"}, {"data7", "Springfield"},
                                {"data8", "IL"}, {"data10", "USA"}}, 44);
    e[ENTITY_WEBSITE] << entity({{"data1", "http://ann.example"}, {"data2", "1"}}, 45);
    return c;
}

// Every helper below reads the view through this page, so a new page after setContact or clear is
// picked up on each call.
QWidget *page(ContactDisplayer &view)
{
    return view.widget();
}

// Finds the photo by its accessible name rather than by position, and returns nullptr when the
// page has none.
QLabel *photoLabel(ContactDisplayer &view)
{
    for (QLabel *label : page(view)->findChildren<QLabel *>()) {
        if (label->accessibleName() == "imgPhoto")
            return label;
    }
    return nullptr;
}

// Relies on the header being layout item 0 and the name label being item 1 of the header's layout.
// The casts are unchecked, so a change to either order breaks every test that reads the name.
QString nameLabelText(ContactDisplayer &view)
{
    QWidget *header = page(view)->layout()->itemAt(0)->widget();
    return static_cast<QLabel *>(header->layout()->itemAt(1)->widget())->text();
}

// Each section as its title followed by its items.
QList<QStringList> sections(ContactDisplayer &view)
{
    QList<QStringList> result;
    QLayout *layout = page(view)->layout();
    // Starts at 1 to skip the header. Every item of a section is cast to QLabel, so a section must
    // hold labels only.
    for (int i = 1; i < layout->count(); ++i) {
        QLayout *section = layout->itemAt(i)->widget()->layout();
        QStringList texts;
        for (int j = 0; j < section->count(); ++j)
            texts << static_cast<QLabel *>(section->itemAt(j)->widget())->text();
        result << texts;
    }
    return result;
}

// Sends a press only, with no release, synchronously at (5, 5). The photo is expected to act on
// the press itself.
void click(QWidget *target, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)),
                      button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// A text past the label limit in every form a box must keep: long paragraphs with and without
// blanks, characters outside the basic plane across piece ends, every kind of line end.
QString longText(int paragraphs)
{
    // Per paragraph: 700 "wordN " words, then 3001 "x" plus emoji pairs, where each emoji takes
    // two UTF-16 units. That makes 9003 units with no blank, so wrapping can't break on spaces,
    // and a tab follows. The line end cycles through five kinds, so with 7 paragraphs the last two
    // reuse "\n" and "\r\n".
    QString text;
    for (int i = 0; i < paragraphs; ++i) {
        text += QString("word%1 ").arg(i).repeated(700);
        text += QString("x\U0001F600").repeated(3001) + "\t end";
        const char *ends[] = {"\n", "\r\n", "\r", "\u2029", "\n\n"};
        text += QString::fromUtf8(ends[i % 5]);
    }
    return text;
}

// Scrolls the box to its end; it learns the height of its paragraphs as it lays them out.
void scrollToEnd(QAbstractScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    // The maximum grows as the box lays out more paragraphs, so one jump is not enough. Each round
    // lets events run, and the loop stops at the true end or after 100 rounds.
    for (int i = 0; i < 100 && bar->value() < bar->maximum(); ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestContactDisplayer : public QObject
{
    Q_OBJECT
private slots:
    void fullContactBuildsSectionsInOrder();
    void onlySectionsWithData();
    void nameBlock_data();
    void nameBlock();
    void markupStaysText();
    void clearThenAnotherContact();
    void unreadablePhotoShowsPlaceholder();
    void savesStoredBytesOfShownCopy();
    void otherButtonsDoNothing();
    void failedSaveIsReported_data();
    void failedSaveIsReported();
    void pageFollowsWidth();
    void longTextsShowWhole_data();
    void longTextsShowWhole();
};

// Checks the order of sections and the item labels "Type:value" taken from the data2 codes. For
// example, phone 2 shows as Mobile, phone 1 as Home, email 2 as Work and event 3 as Birthday.
void TestContactDisplayer::fullContactBuildsSectionsInOrder()
{
    ContactDisplayer view(nullptr);
    const Contact c = fullContact();
    view.setContact(&c);

    QLabel *photo = photoLabel(view);
    QVERIFY(photo);
    // The label stays a 128x128 square while the 200x100 picture is scaled by width to 128x64,
    // keeping its aspect ratio.
    QCOMPARE(photo->size(), QSize(128, 128));
    QCOMPARE(photo->pixmap().size(), QSize(128, 64));
    // The pointing cursor marks a photo that can be clicked to save; unreadableStoredPhoto checks
    // the opposite case.
    QCOMPARE(photo->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(nameLabelText(view), QString("Ann Lee\n\"Annie\"\nManager - Sales\nAcme"));

    // The birthday is formatted with the system locale's short format, so the test passes under
    // any locale.
    const QString birthday = QLocale::system().toString(QDate(1980, 5, 17), QLocale::ShortFormat);
    const QList<QStringList> expected{
        {"Phone:", "Mobile:555 0100", "Home:555 0101"},
        {"E-Mail:", "Work:ann@example.com"},
        {"Date:", "Birthday:" + birthday},
        {"IM:", "Home:jdoe(Skype)"},
        {"Organization:", "Work:Side Ltd", "Work:Third Co"},
        {"Relationship:", "Brother:Bob"},
        {"Address:", "<b>Home</b><br/>1 Main St<br/>Springfield, IL<br/>USA"},
        {"Website:", "Home page:http://ann.example"},
        {"Notes:", "Met at the fair"},
    };
    QCOMPARE(sections(view), expected);
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Only an organization, a group and an empty phone list. The header shows the company, but no
// section appears: an empty list gives no section and groups never show.
void TestContactDisplayer::onlySectionsWithData()
{
    ContactDisplayer view(nullptr);
    Contact c(1, "", "Solo");
    c.entities[ENTITY_ORGANIZATION] << entity({{"data1", "Acme"}});
    c.entities[ENTITY_GROUP] << entity({{"data1", "2"}});
    // operator[] inserts an empty list for phones, which must not produce an empty "Phone:"
    // section.
    c.entities[ENTITY_PHONE];
    view.setContact(&c);
    QVERIFY(sections(view).isEmpty());
    QCOMPARE(nameLabelText(view), QString("Solo\nAcme"));
}

void TestContactDisplayer::nameBlock_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("expected");
    // Shows how the header joins the organization. Title and department are joined by " - ". When
    // the title is empty, the department joins the nickname's line instead. Empty fields give no
    // line at all.
    QTest::newRow("all") << "Annie" << "Manager" << "Sales" << "Acme"
                         << "Ann Lee\n\"Annie\"\nManager - Sales\nAcme";
    QTest::newRow("no title") << "Annie" << "" << "Sales" << "Acme" << "Ann Lee\n\"Annie\" - Sales\nAcme";
    QTest::newRow("empty nickname") << "" << "Manager" << "" << "" << "Ann Lee\nManager";
}

void TestContactDisplayer::nameBlock()
{
    QFETCH(QString, nickname);
    QFETCH(QString, title);
    QFETCH(QString, department);
    QFETCH(QString, company);
    QFETCH(QString, expected);
    Contact c(1, "", "Ann Lee");
    c.entities[ENTITY_NICKNAME] << entity({{"data1", nickname}});
    c.entities[ENTITY_ORGANIZATION] << entity({{"data4", title}, {"data5", department}, {"data1", company}});
    ContactDisplayer view(nullptr);
    view.setContact(&c);
    QCOMPARE(nameLabelText(view), expected);
}

// The same markup goes into every shown field. Each label containing it must either be plain text
// showing it as typed, or be the one rich-text label.
void TestContactDisplayer::markupStaysText()
{
    const QString markup = "<img src=x><b>bold</b>&amp;";
    Contact c(1, "", markup);
    auto &e = c.entities;
    for (int type : {ENTITY_PHONE, ENTITY_EMAIL, ENTITY_RELATION, ENTITY_WEBSITE, ENTITY_NOTE,
                     ENTITY_NICKNAME})
        e[type] << entity({{"data1", markup}, {"data3", markup}});
    e[ENTITY_EVENT] << entity({{"data1", "1980-05-17"}, {"data3", markup}});
    e[ENTITY_IM] << entity({{"data1", markup}, {"data3", markup}, {"data6", markup}});
    e[ENTITY_ORGANIZATION] << entity({{"data1", markup}}) << entity({{"data1", markup}, {"data3", markup}});
    // The embedded newline checks that a street over two lines becomes a line break in the
    // address, not a raw character.
    e[ENTITY_POSTAL] << entity({{"data3", markup}, {"data4", markup + "\n2nd line"}, {"data7", markup},
                                {"data10", markup}});
    ContactDisplayer view(nullptr);
    view.setContact(&c);

    int rich = 0;
    for (QLabel *label : page(view)->findChildren<QLabel *>()) {
        if (!label->text().contains("bold"))
            continue;
        if (label->textFormat() == Qt::PlainText) {
            QVERIFY2(label->text().contains(markup), qPrintable(label->text()));
            continue;
        }
        // The address: our own markup only; what the contact holds is escaped and shows as typed.
        ++rich;
        QCOMPARE(label->textFormat(), Qt::RichText);
        QVERIFY(!label->text().contains("<img"));
        QTextDocument doc;
        doc.setHtml(label->text());
        QCOMPARE(doc.toPlainText(),
                 markup + "\n" + markup + "\n2nd line\n" + markup + "\n" + markup);
    }
    // Exactly one rich label: any other label in rich text would have failed the plain-text branch
    // or raised this count.
    QCOMPARE(rich, 1);
}

void TestContactDisplayer::clearThenAnotherContact()
{
    ContactDisplayer view(nullptr);
    const Contact first = fullContact();
    view.setContact(&first);
    // QPointer turns null once the old page is deleted. The deletion is deferred, so flushDeletes
    // must run before the check.
    QPointer<QWidget> firstPage = page(view);
    view.clear();
    flushDeletes();
    QVERIFY(firstPage.isNull());
    QVERIFY(page(view)->findChildren<QLabel *>().isEmpty());

    Contact second(9, "", "Bo Ek");
    // Phone type 3 shows as Work. The second contact must build a fresh page with only its own
    // data.
    second.entities[ENTITY_PHONE] << entity({{"data1", "1"}, {"data2", "3"}});
    view.setContact(&second);
    flushDeletes();
    QCOMPARE(nameLabelText(view), QString("Bo Ek"));
    QCOMPARE(sections(view), (QList<QStringList>{{"Phone:", "Work:1"}}));
}

// Bytes that can't be decoded show the bundled placeholder. The photo then offers no save: no
// pointing cursor, and a click opens no chooser.
void TestContactDisplayer::unreadablePhotoShowsPlaceholder()
{
    ContactDisplayer view(nullptr);
    Contact c(1, "", "Ann");
    c.entities[ENTITY_PHOTO] << entity({{"data15", QByteArray("not a picture")}});
    view.setContact(&c);
    QLabel *photo = photoLabel(view);
    QVERIFY(!photo->pixmap().isNull());
    QCOMPARE(photo->pixmap().toImage(), QPixmap(":res/empty_contact.png").toImage());
    QVERIFY(photo->cursor().shape() != Qt::PointingHandCursor);
    ChooserGuard chooser(QDir::temp().filePath("never.jpg"));
    click(photo, Qt::LeftButton);
    QVERIFY(chooser.asked.isEmpty());
}

// The view must keep its own copy of the contact. The original is freed before the click, yet the
// saved file equals the stored PNG bytes exactly, with no re-encoding despite the .jpg name.
void TestContactDisplayer::savesStoredBytesOfShownCopy()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("saved.jpg");
    ChooserGuard chooser(target);
    ContactDisplayer view(nullptr);
    auto c = std::make_unique<Contact>(1, "", "Ann Lee");
    const QByteArray png = imageBytes(30, 40, "PNG");
    c->entities[ENTITY_PHOTO] << entity({{"data15", png}});
    view.setContact(c.get());
    c.reset(); // the caller's list went away; the view shows its own copy
    click(photoLabel(view), Qt::LeftButton);
    // The chooser is offered the full name plus ".jpg" in the home folder.
    QCOMPARE(chooser.asked, QStringList{QDir(QDir::homePath()).filePath("Ann Lee.jpg")});
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), png);
}

// Right and middle presses are consumed by the filter, so they reach nothing else, yet they open
// no chooser.
void TestContactDisplayer::otherButtonsDoNothing()
{
    ChooserGuard chooser(QDir::temp().filePath("never.jpg"));
    ContactDisplayer view(nullptr);
    Contact c(1, "", "Ann");
    c.entities[ENTITY_PHOTO] << entity({{"data15", imageBytes(10, 10, "JPEG")}});
    view.setContact(&c);
    QLabel *photo = photoLabel(view);
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), button, button,
                          Qt::NoModifier);
        QVERIFY(view.eventFilter(photo, &press));
    }
    QVERIFY(chooser.asked.isEmpty());
}

void TestContactDisplayer::failedSaveIsReported_data()
{
    QTest::addColumn<QString>("target");
    // A folder can't be opened as a file. /dev/full opens but fails every write, so that row
    // exists only where the device does.
    QTest::newRow("cannot open") << QDir::tempPath(); // a folder
    if (QFileInfo::exists("/dev/full"))
        QTest::newRow("write fails") << QString("/dev/full");
}

void TestContactDisplayer::failedSaveIsReported()
{
    QFETCH(QString, target);
    ChooserGuard chooser(target);
    ContactDisplayer view(nullptr);
    Contact c(1, "", "Ann");
    c.entities[ENTITY_PHOTO] << entity({{"data15", imageBytes(300, 300, "PNG", Qt::blue)}});
    view.setContact(&c);
    ModalAnswerer answerer(QMessageBox::Ok);
    click(photoLabel(view), Qt::LeftButton);
    // Each failure must raise exactly one warning box with some text, answered with Ok so the test
    // doesn't block.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
    QVERIFY(!answerer.seen[0].text.isEmpty());
}

// Once shown at 420 wide, the page is taller than the 300-pixel viewport, so it scrolls
// vertically. Widening the view must stretch the page to the new width while its height stays the
// same.
void TestContactDisplayer::pageFollowsWidth()
{
    ContactDisplayer view(nullptr);
    const Contact c = fullContact();
    view.resize(420, 300);
    view.show();
    view.setContact(&c);
    const int height = page(view)->height();
    QVERIFY(height > 300);
    view.resize(600, 300);
    QCOMPARE(page(view)->width(), 600);
    QCOMPARE(page(view)->height(), height);
}

void TestContactDisplayer::longTextsShowWhole_data()
{
    QTest::addColumn<Contact>("contact");
    QTest::addColumn<QString>("shown");

    const QString text = longText(7);
    Contact note(1, "", "Ann Lee");
    note.entities[ENTITY_NOTE] << entity({{"data1", text}});
    QTest::newRow("note") << note << text;

    Contact name(1, "", text);
    QTest::newRow("full name") << name << text;

    Contact phone(1, "", "Ann Lee");
    // Phone type 2 adds the "Mobile:" prefix to the box text, just as it does to a label.
    phone.entities[ENTITY_PHONE] << entity({{"data1", text}, {"data2", 2}});
    QTest::newRow("phone") << phone << "Mobile:" + text;

    Contact address(1, "", "Ann Lee");
    // The address holds 900 copies of "<b>&amp; ", that is 8100 characters. In the box it shows as
    // typed, as plain lines under "Home".
    address.entities[ENTITY_POSTAL] << entity({{"data2", 1}, {"data4", QString("<b>&amp; ").repeated(900)},
                                               {"data7", "Springfield"}});
    QTest::newRow("address") << address
                             << "Home\n" + QString("<b>&amp; ").repeated(900) + "\nSpringfield";

    Contact phones(1, "", "Ann Lee");
    QStringList lines;
    // 5000 phones with types cycling 1, 2, 3. The expected lines come from formatPhoneItem, so the
    // box must use the same format as the labels.
    for (int i = 0; i < 5000; ++i) {
        phones.entities[ENTITY_PHONE] << entity({{"data1", QString("+1 555 %1").arg(i)}, {"data2", 1 + i % 3}});
        lines << formatPhoneItem(phones.entities[ENTITY_PHONE].last());
    }
    QTest::newRow("5000 phones") << phones << lines.join('\n');
}

// A text too long for a label, and a list too long for one label per item, show in a box that
// holds every character: all of it can be scrolled to and copied as it is.
void TestContactDisplayer::longTextsShowWhole()
{
    QFETCH(Contact, contact);
    QFETCH(QString, shown);
    ContactDisplayer view(nullptr);
    view.resize(390, 540);
    view.show();
    view.setContact(&contact);
    QCoreApplication::processEvents();

    // Exactly one box holds the long text or list, not one label per piece.
    const QList<LongTextBox *> boxes = page(view)->findChildren<LongTextBox *>();
    QCOMPARE(boxes.size(), 1);
    LongTextBox *box = boxes.first();
    QCOMPARE(box->text(), shown);
    box->selectAll();
    box->copy();
    // Copying everything must give back every character, including the emoji pairs and each kind
    // of line end.
    QCOMPARE(QGuiApplication::clipboard()->text(), shown);

    view.ensureWidgetVisible(box);
    // At least half the box is visible after ensureWidgetVisible, and the box scrolls by itself
    // rather than growing the page.
    QVERIFY(box->visibleRegion().boundingRect().height() >= box->height() / 2);
    QVERIFY(box->verticalScrollBar()->maximum() > 0);
    scrollToEnd(box);
    const QTextCursor bottom = box->cursorForPosition(
        QPoint(box->viewport()->width() - 2, box->viewport()->height() - 2));
    // After scrolling to the end, the point at the bottom-right corner must fall in the document's
    // last block, so the end of the text can be reached.
    QCOMPARE(bottom.block().blockNumber(), box->document()->lastBlock().blockNumber());
}

QTEST_MAIN(TestContactDisplayer)
#include "TestContactDisplayer.moc"
