/*
 * Tests the HTML export of contacts by building contacts with the fixture helpers, exporting them
 * and reading the page back with QXmlStreamReader. exportPage runs the exporter's header, one
 * record per contact and the footer, then publishes the photos into a temporary directory.
 * readPage flattens the page into its body text, element names and picture links. pageSections and
 * viewSections bring the exported page and the ContactDisplayer widget into the same shape, a
 * title followed by item texts for each section, so the two can be compared directly. QTest calls
 * init before every test, so each test starts with an empty directory.
 */
#include "ContactDisplayer.h"
#include "EntityLabels.h"
#include "ExportFixtures.h"
#include "HtmlExport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QXmlStreamReader>

using namespace pim;

// QTest runs each private slot as a test; a slot ending in _data supplies the rows for the test of
// the same name, which reads them with QFETCH.
class TestHtmlExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pageIsWellFormedAndEscaped();
    void photosBesideThePage();
    void nameBlockAndSections_data();
    void nameBlockAndSections();
    void lineEnds();
    void itemsReadAsInTheContactView_data();
    void itemsReadAsInTheContactView();
    void typeLabelsHoldNoMarkup();

private:
    // Needs dir to be set, so it may be called only after init has run for the current test.
    QString exportPage(const QList<Contact> &contacts);

    // Replaced by init before each test; the previous QTemporaryDir is destroyed then, which
    // removes its directory along with any photos written into it.
    std::unique_ptr<QTemporaryDir> dir;
};

namespace {

// What a reader of the page sees: the text of the body, the element names and the picture links.
struct Page
{
    // Character data after the body start tag, with '|' added for each br so that expected texts
    // fit on one line; text inside head is left out.
    QString text;
    // The names of all start elements, head included, so a test can check that no unexpected
    // element appears.
    QSet<QString> elements;
    // The src of every img, in the order they appear on the page.
    QStringList images;
    // Empty when the page parsed without error.
    QString error;
};

Page readPage(const QString &html)
{
    Page page;
    // The page is parsed as XML, so any markup leaking out of a contact value would either add an
    // element or stop the parse with an error.
    QXmlStreamReader xml(html);
    // Set once at the body start tag and never cleared; title and style text come before it and
    // are therefore not collected.
    bool inBody = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            page.elements.insert(xml.name().toString());
            if (xml.name() == QLatin1String("body"))
                inBody = true;
            if (xml.name() == QLatin1String("img"))
                page.images << xml.attributes().value(QLatin1String("src")).toString();
            if (xml.name() == QLatin1String("br"))
                page.text += QLatin1Char('|');
        } else if (xml.isCharacters() && inBody) {
            // Includes the whitespace and line ends between tags, which nameBlockAndSections
            // strips before comparing.
            page.text += xml.text();
        }
    }
    // The reader stops at the first problem, so only that error is reported, together with its
    // line number.
    if (xml.hasError())
        page.error = xml.errorString() + QStringLiteral(" at line %1").arg(xml.lineNumber());
    return page;
}

// The page's sections as their title followed by the text of each item, a line break for each
// "<br/>".
QList<QStringList> pageSections(const QString &html)
{
    QList<QStringList> sections;
    QXmlStreamReader xml(html);
    bool inItem = false;
    bool inTitle = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("h2")) {
            // Each h2 opens a new section whose first entry is its title.
            sections << QStringList{QString()};
            inTitle = true;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("li")) {
            // Appends a new item to the latest section; this relies on every li appearing after
            // some h2, because last() is called on the section list.
            sections.last() << QString();
            inItem = true;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("br") && inItem) {
            // A br is counted only inside an item and becomes '\n', the same form viewSections
            // gives the view's line breaks; a br in the name block is ignored.
            sections.last().last() += QLatin1Char('\n');
        } else if (xml.isEndElement() && (xml.name() == QLatin1String("li") || xml.name() == QLatin1String("h2"))) {
            // Either end tag clears both flags, so the line ends between items and titles are not
            // collected.
            inItem = inTitle = false;
        } else if (xml.isCharacters() && (inItem || inTitle)) {
            sections.last().last() += xml.text();
        }
    }
    return sections;
}

// The contact view's sections the same way: each label's text as the user reads it.
QList<QStringList> viewSections(const Contact &contact)
{
    // A parentless widget that is never shown; only its layout and labels are read.
    ContactDisplayer view(nullptr);
    view.setContact(&contact);
    QList<QStringList> sections;
    QLayout *layout = view.widget()->layout();
    // Starts at 1, leaving out item 0 of the view's layout; every later item is taken as a widget
    // whose layout holds one section's labels.
    for (int i = 1; i < layout->count(); ++i) {
        QLayout *section = layout->itemAt(i)->widget()->layout();
        QStringList texts;
        for (int j = 0; j < section->count(); ++j) {
            // The cast assumes that every item in a section is a QLabel.
            const auto *label = static_cast<QLabel *>(section->itemAt(j)->widget());
            // A label that is not rich text is shown as it is, so its text is taken unchanged.
            if (label->textFormat() != Qt::RichText) {
                texts << label->text();
                continue;
            }
            // A rich-text label is rendered through QTextDocument so that entities are decoded and
            // tags dropped, which leaves what the user actually reads; toPlainText gives U+2028
            // for each line break, and this is changed to '\n' to match pageSections.
            QTextDocument shown;
            shown.setHtml(label->text());
            texts << shown.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
        }
        sections << texts;
    }
    return sections;
}

} // namespace

void TestHtmlExport::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
}

QString TestHtmlExport::exportPage(const QList<Contact> &contacts)
{
    HtmlExport exporter{QDir(dir->path())};
    QByteArray out = exporter.header(contacts);
    for (const Contact &c : contacts)
        out += exporter.record(c);
    out += exporter.footer();
    // the photos take their place beside the page as the export thread has them do
    exporter.publishPhotos();
    // The exporter's output is decoded as UTF-8; the non-ASCII and emoji characters in
    // pageIsWellFormedAndEscaped depend on this decoding being correct.
    return QString::fromUtf8(out);
}

// Contact text is only ever text on the page: no contact can add an element, an attribute or a
// broken entity, whatever it holds.
void TestHtmlExport::pageIsWellFormedAndEscaped()
{
    // Holds a tag, an ampersand, both quote characters, a CDATA end, a comment start, an accented
    // letter and a character outside the BMP, which covers every way a value could break XHTML.
    const QString nasty = QStringLiteral("<script>alert('x')</script> & \"q\" ]]> <!-- \u00e9\U0001F600");
    const QString control = QStringLiteral("bell\x07here");
    QList<Contact> contacts;
    for (int i = 0; i < 3; ++i) {
        Contact c = namedContact(10 + i, QStringLiteral("Name%1 <b>").arg(i), nasty);
        c.entities[ENTITY_NICKNAME] << entity({{"data1", nasty}});
        c.entities[ENTITY_ORGANIZATION] << entity({{"data1", nasty}, {"data4", nasty}, {"data5", nasty}})
                                        << entity({{"data1", nasty}, {"data3", nasty}});
        c.entities[ENTITY_PHONE] << entity({{"data1", nasty}, {"data2", 0}, {"data3", nasty}});
        c.entities[ENTITY_EMAIL] << entity({{"data1", nasty}, {"data2", 1}});
        c.entities[ENTITY_EVENT] << entity({{"data1", "1980-05-17T00:00:00"}, {"data3", nasty}});
        c.entities[ENTITY_IM] << entity({{"data1", nasty}, {"data6", nasty}});
        c.entities[ENTITY_RELATION] << entity({{"data1", nasty}, {"data2", 1}});
        c.entities[ENTITY_POSTAL] << entity({{"data2", 1}, {"data4", nasty}, {"data7", nasty}, {"data3", nasty}});
        c.entities[ENTITY_WEBSITE] << entity({{"data1", nasty}, {"data2", 1}});
        c.entities[ENTITY_NOTE] << entity({{"data1", nasty + QLatin1Char('\n') + control}});
        c.entities[ENTITY_PHOTO] << entity({{"data15", QByteArray("\"><script>")}});
        contacts << c;
    }
    const Page page = readPage(exportPage(contacts));
    QCOMPARE(page.error, QString());
    const QSet<QString> allowed{"html", "head", "meta", "title", "style", "body", "div", "img", "h2", "ul", "li", "b", "br"};
    // QSet::contains with a set checks for a subset, so any element outside the allowed list fails
    // the test and the message lists the elements that were found.
    QVERIFY2(allowed.contains(page.elements), qPrintable(QStringList(page.elements.cbegin(), page.elements.cend()).join(',')));
    for (const Contact &c : contacts)
        QVERIFY(page.text.contains(c.fullName));
    // every place that shows the text shows it whole
    QCOMPARE(page.text.count(nasty), 3 * 19);
    QVERIFY(page.text.contains(QStringLiteral("bell\uFFFDhere")));
    QCOMPARE(page.images.size(), 3);
    for (const QString &src : page.images)
        QVERIFY2(QFile::exists(dir->filePath(src)), qPrintable(src));
}

void TestHtmlExport::photosBesideThePage()
{
    Contact jpeg = namedContact(41, QStringLiteral("J"), QStringLiteral("Peg"));
    jpeg.entities[ENTITY_PHOTO] << entity({{"data15", imageBytes("JPEG", Qt::blue)}});
    Contact png = namedContact(42, QStringLiteral("P"), QStringLiteral("Ng"));
    png.entities[ENTITY_PHOTO] << entity({{"data15", imageBytes("PNG", Qt::green)}});
    Contact broken = namedContact(43, QStringLiteral("B"), QStringLiteral("Roken"));
    broken.entities[ENTITY_PHOTO] << entity({{"data15", QByteArray("not a picture")}});
    const Contact none = namedContact(44, QStringLiteral("N"), QStringLiteral("One"));

    const Page page = readPage(exportPage({jpeg, png, broken, none}));
    QCOMPARE(page.error, QString());
    // JPEG and PNG photos are both stored as <id>.jpg; the unreadable photo and the contact with
    // no photo both point to the shared photos/contact.png.
    QCOMPARE(page.images, (QStringList{"photos/41.jpg", "photos/42.jpg", "photos/contact.png", "photos/contact.png"}));
    // The shared fallback picture is written once, so three files serve four contacts.
    QCOMPARE(QDir(dir->filePath(QStringLiteral("photos"))).entryList(QDir::Files),
             (QStringList{"41.jpg", "42.jpg", "contact.png"}));
    for (const char *name : {"photos/41.jpg", "photos/42.jpg"}) {
        QFile f(dir->filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.read(2) == QByteArray("\xff\xd8"), name); // a JPEG file, also for the PNG photo
    }
    // The fallback file must itself load as an image.
    QVERIFY(!QImage(dir->filePath(QStringLiteral("photos/contact.png"))).isNull());
}

void TestHtmlExport::nameBlockAndSections_data()
{
    QTest::addColumn<Contact>("contact");
    QTest::addColumn<QString>("text"); // the block's text, "|" for each line break

    Contact oneOrg = namedContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    oneOrg.entities[ENTITY_NICKNAME] << entity({{"data1", "Annie"}});
    oneOrg.entities[ENTITY_ORGANIZATION] << entity({{"data1", "Acme"}, {"data4", "Boss"}, {"data5", "Sales"}});
    // A single organisation stays in the name block: the title and department form one line, and
    // the company goes on the next.
    QTest::newRow("one organisation: name block only") << oneOrg << QStringLiteral("Ann Lee|\"Annie\"|Boss - Sales|Acme");

    Contact department = namedContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    department.entities[ENTITY_ORGANIZATION] << entity({{"data5", "Sales"}});
    // A department with no company or title is joined to the name with " - " on the same line.
    QTest::newRow("department only") << department << QStringLiteral("Ann Lee - Sales");

    Contact threeOrgs = namedContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    threeOrgs.entities[ENTITY_ORGANIZATION] << entity({{"data1", "A"}}) << entity({{"data1", "B"}, {"data2", 1}})
                                            << entity({{"data4", "T"}, {"data1", "C"}});
    // Titles and items run together here because readPage marks only br; "A" stays in the name
    // block, and B and C go into an Organization section.
    QTest::newRow("three organisations") << threeOrgs << QStringLiteral("Ann Lee|A" "Organization:Work:BOther:T C");

    Contact sections = namedContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    sections.entities[ENTITY_NOTE] << entity({{"data1", "note"}});
    sections.entities[ENTITY_WEBSITE] << entity({{"data1", "http://a"}, {"data2", 2}});
    sections.entities[ENTITY_POSTAL] << entity({{"data2", 1}, {"data4", "1 Main St"}, {"data7", "Springfield"},
                                                {"data8", "IL"}, {"data10", "USA"}});
    sections.entities[ENTITY_RELATION] << entity({{"data1", "Bo"}, {"data2", 2}});
    sections.entities[ENTITY_IM] << entity({{"data1", "jdoe"}, {"data2", 1}, {"data5", 4}});
    sections.entities[ENTITY_EVENT] << entity({{"data1", "--05-17"}, {"data2", 3}});
    sections.entities[ENTITY_EMAIL] << entity({{"data1", "a@b.c"}});
    sections.entities[ENTITY_PHONE] << entity({{"data1", "555 0100"}, {"data2", 2}}) << entity({{"data1", "7"}, {"data2", 7}});
    sections.entities[ENTITY_GROUP] << entity({{"data2", "Friends"}});
    // The entities are added in a different order from the expected section order, so the page has
    // to impose the view's order; the group entity adds no text.
    QTest::newRow("sections in the view's order")
        << sections
        << QStringLiteral("Ann Lee" "Phone:Mobile:555 0100:7" "E-Mail:Other:a@b.c" "Date:Birthday:--05-17" "IM:Home:jdoe(Skype)"
                          "Relationship:Brother:Bo" "Address:Home|1 Main St|Springfield, IL|USA" "Website:Blog:http://a"
                          "Notes:note");

    Contact emptyList = namedContact(1, QStringLiteral("Ann"), QStringLiteral("Lee"));
    // A list that is present but empty must produce no heading either.
    emptyList.entities[ENTITY_PHONE] = QList<Entity>();
    QTest::newRow("empty phone list: no section") << emptyList << QStringLiteral("Ann Lee");
}

void TestHtmlExport::nameBlockAndSections()
{
    QFETCH(Contact, contact);
    QFETCH(QString, text);
    const Page page = readPage(exportPage({contact}));
    QCOMPARE(page.error, QString());
    QString shown = page.text;
    shown.remove(QLatin1Char('\n')); // the line ends of the page (the reader makes CR LF one LF)
    // Compared whole, so any extra text, separator or section fails the row.
    QCOMPARE(shown, text);
}

void TestHtmlExport::lineEnds()
{
    Contact c = namedContact(5, QStringLiteral("Ann"), QStringLiteral("Lee"));
    c.entities[ENTITY_NOTE] << entity({{"data1", "a\nb"}});
    const QString html = exportPage({c});
    // The page begins with the XHTML 1.0 Transitional doctype, and every line the exporter writes
    // ends in CR LF.
    QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                                           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n")));
    QVERIFY(html.contains(QStringLiteral("<title>Quorvane</title>\r\n")));
    QVERIFY(html.endsWith(QStringLiteral("</div>\r\n</body></html>")));
    // the only bare line feed is the one inside the note
    QCOMPARE(html.count(QLatin1Char('\n')) - html.count(QStringLiteral("\r\n")), 1);
    // The note's own line feed is written unchanged inside its item.
    QVERIFY(html.contains(QStringLiteral("<li>a\nb</li>\r\n")));
}

// The page lists a contact's items as the contact view shows them, markup characters and all:
// one set of item formatters, escaped only where markup is written.
void TestHtmlExport::itemsReadAsInTheContactView_data()
{
    QTest::addColumn<Contact>("contact");
    // The %2 would be consumed if a value were ever passed to QString::arg as the format string.
    const QString markup = QStringLiteral("<b>Tom & \"Jo\"</b> 'x' %2");
    // Builds contact 7 holding one entity of the given type; every row must produce exactly one
    // section in the view.
    const auto one = [](int type, const Entity &e) {
        Contact c = namedContact(7, QStringLiteral("Ann"), QStringLiteral("Lee"));
        // the first organisation stands in the name block, the second in the section
        if (type == ENTITY_ORGANIZATION)
            c.entities[type] << entity({{"data1", "First"}});
        c.entities[type] << e;
        return c;
    };
    QTest::newRow("phone") << one(ENTITY_PHONE, entity({{"data1", "555 0100"}, {"data2", 2}}));
    QTest::newRow("phone, own label") << one(ENTITY_PHONE, entity({{"data1", markup}, {"data2", 2}, {"data3", markup}}));
    QTest::newRow("phone, unknown code") << one(ENTITY_PHONE, entity({{"data1", "555"}, {"data2", 7}}));
    QTest::newRow("e-mail, no code") << one(ENTITY_EMAIL, entity({{"data1", markup}}));
    QTest::newRow("birthday") << one(ENTITY_EVENT, entity({{"data1", "1980-05-17T00:00:00"}, {"data2", 3}}));
    // The date is given as a QDateTime value rather than as a string, and both sides must format
    // it the same way.
    QTest::newRow("event as a date-time") << one(ENTITY_EVENT, entity({{"data1", QDateTime(QDate(2001, 2, 3), QTime(0, 0))},
                                                                       {"data3", markup}}));
    QTest::newRow("event, no date") << one(ENTITY_EVENT, entity({{"data1", markup}, {"data2", 1}}));
    QTest::newRow("IM") << one(ENTITY_IM, entity({{"data1", "jdoe"}, {"data2", 1}, {"data5", 4}}));
    QTest::newRow("IM, own protocol") << one(ENTITY_IM, entity({{"data1", markup}, {"data5", 4}, {"data6", markup}}));
    // 99 is a protocol code outside the table.
    QTest::newRow("IM, unknown protocol") << one(ENTITY_IM, entity({{"data1", "jdoe"}, {"data5", 99}}));
    QTest::newRow("organisation") << one(ENTITY_ORGANIZATION, entity({{"data1", markup}, {"data2", 1}, {"data4", markup},
                                                                      {"data5", " Sales "}}));
    QTest::newRow("relation") << one(ENTITY_RELATION, entity({{"data1", markup}, {"data2", 14}}));
    QTest::newRow("address") << one(ENTITY_POSTAL, entity({{"data2", 1}, {"data4", "1 Main St\n" + markup}, {"data7", markup},
                                                           {"data8", "IL"}, {"data9", "62701"}, {"data10", "USA"}}));
    QTest::newRow("address, own label") << one(ENTITY_POSTAL, entity({{"data3", markup}, {"data10", "USA"}}));
    // The URL's & and angle brackets must be shown literally in both places.
    QTest::newRow("website") << one(ENTITY_WEBSITE, entity({{"data1", "http://a.example/?q=1&r=<2>"}, {"data2", 2}}));
    QTest::newRow("note") << one(ENTITY_NOTE, entity({{"data1", " two\nlines " + markup}}));
}

void TestHtmlExport::itemsReadAsInTheContactView()
{
    QFETCH(Contact, contact);
    const QString html = exportPage({contact});
    QCOMPARE(readPage(html).error, QString());
    const QList<QStringList> shown = viewSections(contact);
    // The view must show exactly one section, so the comparison covers the whole page rather than
    // only a matching part.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(pageSections(html), shown);
}

// The items escape the contact's values only: a label of the type tables goes onto the page as
// it is, so none may hold a character that means markup.
void TestHtmlExport::typeLabelsHoldNoMarkup()
{
    for (const auto &table : {imTypeLabels(), imProtocolLabels(), eventTypeLabels(), emailTypeLabels(),
                              phoneTypeLabels(), websiteTypeLabels(), postalTypeLabels(), relationTypeLabels(),
                              organizationTypeLabels()}) {
        for (const QString &label : table) {
            // toHtmlEscaped changes <, >, & and " but leaves the apostrophe, so the apostrophe is
            // checked separately.
            QVERIFY2(label.toHtmlEscaped() == label && !label.contains(QLatin1Char('\'')), qPrintable(label));
        }
    }
}

QObject *newTestHtmlExport()
{
    // The caller owns the returned object and must delete it.
    return new TestHtmlExport;
}

#include "TestHtmlExport.moc"
