/*
 * Checks the vCard 3.0 exporter: the fixed card frame, the property lines each entity type
 * produces, base64 folding of photos, escaping of text full of separators and line breaks, and a
 * round trip through VCardImport. entityLines builds a contact with one entity and keeps only that
 * entity's lines, so propertyLines compares just those. The escaping test counts line ends and
 * reparses the card with parseVCards. The round trip writes a file and compares summaries of what
 * the importer returns.
 */
#include "ContactSummary.h"
#include "ExportFixtures.h"
#include "VCard.h"
#include "VCardExport.h"
#include "VCardImport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace pim;



class TestVCardExport : public QObject
{
    Q_OBJECT

private slots:
    void emptyContactIsFourLines();
    void propertyLines_data();
    void propertyLines();
    void photoIsFoldedBase64();
    void contactTextStaysInsideItsProperty_data();
    void contactTextStaysInsideItsProperty();
    void roundTripThroughImport_data();
    void roundTripThroughImport();
};

namespace {

// A card ends in CR LF, so splitting leaves an empty last piece, which is removed; an empty card
// gives an empty list.
QStringList lines(const QByteArray &card)
{
    QStringList l = QString::fromUtf8(card).split(QStringLiteral("\r\n"));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// The lines of the card of a contact with one entity, between FN and END.
QStringList entityLines(int type, const Entity &e)
{
    Contact c(1, QString(), QStringLiteral("X"));
    c.entities[type] << e;
    QStringList l = lines(VCardExport().record(c));
    // mid(3, size - 4) drops BEGIN, VERSION and FN at the front and END at the back, so a
    // five-line card keeps one line and a four-line card none.
    return l.mid(3, l.size() - 4);
}

} // namespace

void TestVCardExport::emptyContactIsFourLines()
{
    VCardExport exporter;
    // Header and footer are empty, so a vCard file is the records placed one after another.
    QVERIFY(exporter.header({}).isEmpty());
    QVERIFY(exporter.footer().isEmpty());
    // The third constructor argument shows up as the FN value, the only property a contact without
    // entities gets.
    const QByteArray card = exporter.record(Contact(7, QString(), QStringLiteral("Anna Berg")));
    QCOMPARE(card, QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN;CHARSET=UTF-8:Anna Berg\r\nEND:VCARD\r\n"));
}

void TestVCardExport::propertyLines_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Entity>("entity");
    QTest::addColumn<QStringList>("expected");

    // N is written as last;first;middle;prefix;suffix and keeps the semicolons of empty parts.
    QTest::newRow("name keeps empty components") << int(ENTITY_NAME) << nameEntity("Anna", "Berg")
                                                 << QStringList{"N;CHARSET=UTF-8:Berg;Anna;;;"};
    QTest::newRow("all name parts") << int(ENTITY_NAME) << nameEntity("Anna", "Berg", "Maria", "Dr.", "Jr.")
                                    << QStringList{"N;CHARSET=UTF-8:Berg;Anna;Maria;Dr.;Jr."};
    // An organisation gives two lines, TITLE before ORG, and the semicolon inside the company name
    // is escaped with a backslash.
    QTest::newRow("organisation, empty title") << int(ENTITY_ORGANIZATION) << entity({{"data1", "Ac;me"}})
                                               << QStringList{"TITLE;CHARSET=UTF-8:", "ORG;CHARSET=UTF-8:Ac\\;me;;;"};
    QTest::newRow("organisation, all parts")
        << int(ENTITY_ORGANIZATION) << entity({{"data1", "Acme"}, {"data4", "Boss"}, {"data5", "Sales"}})
        << QStringList{"TITLE;CHARSET=UTF-8:Boss", "ORG;CHARSET=UTF-8:Acme;Sales;;"};
    // Addresses are quoted-printable: a space becomes =20 and é its two UTF-8 bytes. After two
    // empty leading parts come data4, data7, data8, data9 and data10.
    QTest::newRow("street only, home") << int(ENTITY_POSTAL) << entity({{"data2", 1}, {"data4", "1 Main St\u00e9"}})
                                       << QStringList{"ADR;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;TYPE=home:"
                                                      ";;1=20Main=20St=C3=A9;;;;"};
    QTest::newRow("address, work, all parts")
        << int(ENTITY_POSTAL)
        << entity({{"data2", 2}, {"data4", "S"}, {"data7", "C"}, {"data8", "R"}, {"data9", "P"}, {"data10", "N"}})
        << QStringList{"ADR;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;TYPE=work:;;S;C;R;P;N"};
    // data2 of 0 is written as TYPE=intl.
    QTest::newRow("address, other type") << int(ENTITY_POSTAL) << entity({{"data2", 0}, {"data7", "C"}})
                                         << QStringList{"ADR;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;TYPE=intl:;;;C;;;"};
    // data2 of 12 writes TEL with no TYPE at all.
    QTest::newRow("phone, main: no type") << int(ENTITY_PHONE) << entity({{"data1", "555"}, {"data2", 12}})
                                          << QStringList{"TEL:555"};
    QTest::newRow("phone, mobile") << int(ENTITY_PHONE) << entity({{"data1", "555"}, {"data2", 2}})
                                   << QStringList{"TEL;TYPE=cell:555"};
    // The code is given as the string "1" here and still maps to home,voice.
    QTest::newRow("phone, home") << int(ENTITY_PHONE) << entity({{"data1", "555"}, {"data2", "1"}})
                                 << QStringList{"TEL;TYPE=home,voice:555"};
    QTest::newRow("phone, other fax") << int(ENTITY_PHONE) << entity({{"data1", "555"}, {"data2", 13}})
                                      << QStringList{"TEL;TYPE=fax:555"};
    // The custom label in data3 is dropped, and the line keeps only TYPE=internet.
    QTest::newRow("e-mail, custom label not written")
        << int(ENTITY_EMAIL) << entity({{"data1", "a@b.c"}, {"data2", 0}, {"data3", "Club"}})
        << QStringList{"EMAIL;TYPE=internet:a@b.c"};
    // A birthday uses BDAY and writes the QDateTime as ISO date and time; the other event codes
    // use X-EVENT with a TYPE.
    QTest::newRow("birthday") << int(ENTITY_EVENT)
                              << entity({{"data1", QDateTime(QDate(1980, 5, 17), QTime(0, 0))}, {"data2", 3}})
                              << QStringList{"BDAY:1980-05-17T00:00:00"};
    QTest::newRow("anniversary") << int(ENTITY_EVENT) << entity({{"data1", "2001-02-03"}, {"data2", 1}})
                                 << QStringList{"X-EVENT;TYPE=anniversary:2001-02-03"};
    QTest::newRow("other event") << int(ENTITY_EVENT) << entity({{"data1", "2001-02-03"}, {"data2", 0}})
                                 << QStringList{"X-EVENT;TYPE=other:2001-02-03"};
    QTest::newRow("group") << int(ENTITY_GROUP) << entity({{"data2", "Friends"}})
                           << QStringList{"CATEGORIES;CHARSET=UTF-8:Friends"};
    QTest::newRow("im, skype") << int(ENTITY_IM) << entity({{"data1", "jdoe"}, {"data2", 2}, {"data5", 4}})
                               << QStringList{"X-IM;CHARSET=UTF-8;TYPE=skype:jdoe"};
    // A protocol code with no name leaves TYPE out.
    QTest::newRow("im, unknown protocol") << int(ENTITY_IM) << entity({{"data1", "jdoe"}, {"data5", 99}})
                                          << QStringList{"X-IM;CHARSET=UTF-8:jdoe"};
    // Notes are quoted-printable too, so = itself becomes =3D.
    QTest::newRow("note") << int(ENTITY_NOTE) << entity({{"data1", "a b=c"}})
                          << QStringList{"NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:a=20b=3Dc"};
    QTest::newRow("relation") << int(ENTITY_RELATION) << entity({{"data1", "Eve"}, {"data2", 14}})
                              << QStringList{"X-REL;CHARSET=UTF-8;TYPE=spouse:Eve"};
    QTest::newRow("relation, no type") << int(ENTITY_RELATION) << entity({{"data1", "Eve"}, {"data2", 15}})
                                       << QStringList{"X-REL;CHARSET=UTF-8:Eve"};
    QTest::newRow("website, blog") << int(ENTITY_WEBSITE) << entity({{"data1", "http://x"}, {"data2", 2}})
                                   << QStringList{"URL;TYPE=blog:http://x"};
    QTest::newRow("website, no code") << int(ENTITY_WEBSITE) << entity({{"data1", "http://x"}})
                                      << QStringList{"URL;TYPE=other:http://x"};
    // An entity with no value still writes its property, with an empty value.
    QTest::newRow("nickname, empty value still written") << int(ENTITY_NICKNAME) << entity({})
                                                         << QStringList{"NICKNAME;CHARSET=UTF-8:"};
    // Type codes without a mapping add no lines, so the card stays at four lines.
    QTest::newRow("type 0 writes nothing") << 0 << entity({{"data1", "x"}}) << QStringList();
    QTest::newRow("type 14 writes nothing") << 14 << entity({{"data1", "x"}}) << QStringList();
}

void TestVCardExport::propertyLines()
{
    QFETCH(int, type);
    QFETCH(Entity, entity);
    QFETCH(QStringList, expected);
    QCOMPARE(entityLines(type, entity), expected);
}

void TestVCardExport::photoIsFoldedBase64()
{
    const QByteArray png = imageBytes("PNG", Qt::red, 64, 64);
    Contact c(1, QString(), QStringLiteral("X"));
    c.entities[ENTITY_PHOTO] << entity({{"data15", png}});
    const QByteArray card = VCardExport().record(c);
    // start must be above 0 because BEGIN, VERSION and FN come before PHOTO.
    const int start = card.indexOf("PHOTO;ENCODING=B;TYPE=JPEG:");
    QVERIFY(start > 0);
    const int end = card.indexOf("\r\nEND:VCARD");
    // Splitting on LF leaves each line's CR at its end; the last piece stops before the CR LF of
    // END and has none.
    const QList<QByteArray> folded = card.mid(start, end - start).split('\n');
    // The first physical line carries 75 base64 characters after the property name; each
    // continuation line starts with one space.
    const QByteArray first = folded.first().mid(int(strlen("PHOTO;ENCODING=B;TYPE=JPEG:")));
    QCOMPARE(first.size(), 75 + 1); // and its CR
    QByteArray base64 = first.chopped(1);
    for (int i = 1; i < folded.size(); ++i) {
        QVERIFY(folded.at(i).startsWith(' '));
        // mid(1) drops the folding space and trimmed drops the CR, so the joined pieces must
        // decode to the original bytes exactly.
        base64 += folded.at(i).mid(1).trimmed();
    }
    QCOMPARE(QByteArray::fromBase64(base64), png);
}

// Contact text holding line breaks, separators or backslashes must not add properties, move
// text into another component or cut the card.
void TestVCardExport::contactTextStaysInsideItsProperty_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Entity>("entity");

    // The text mixes semicolon, comma, backslashes, bare CR, bare LF, CR LF and lines that look
    // like END and BEGIN.
    const QString nasty = QStringLiteral("a;b,c\\d\r\ne\nEND:VCARD\rBEGIN:VCARD\nf\\");
    QTest::newRow("name") << int(ENTITY_NAME) << nameEntity(nasty, nasty);
    QTest::newRow("organisation") << int(ENTITY_ORGANIZATION) << entity({{"data1", nasty}, {"data4", nasty}, {"data5", nasty}});
    QTest::newRow("address") << int(ENTITY_POSTAL) << entity({{"data2", 1}, {"data4", nasty}, {"data7", nasty}});
    QTest::newRow("phone") << int(ENTITY_PHONE) << entity({{"data1", nasty}, {"data2", 2}});
    QTest::newRow("e-mail") << int(ENTITY_EMAIL) << entity({{"data1", nasty}});
    QTest::newRow("nickname") << int(ENTITY_NICKNAME) << entity({{"data1", nasty}});
    QTest::newRow("note") << int(ENTITY_NOTE) << entity({{"data1", nasty}});
    QTest::newRow("group") << int(ENTITY_GROUP) << entity({{"data2", nasty}});
    QTest::newRow("im") << int(ENTITY_IM) << entity({{"data1", nasty}, {"data5", 1}});
    QTest::newRow("relation") << int(ENTITY_RELATION) << entity({{"data1", nasty}, {"data2", 1}});
    QTest::newRow("website") << int(ENTITY_WEBSITE) << entity({{"data1", nasty}, {"data2", 1}});
    QTest::newRow("event") << int(ENTITY_EVENT) << entity({{"data1", nasty}, {"data2", 0}});
}

void TestVCardExport::contactTextStaysInsideItsProperty()
{
    QFETCH(int, type);
    QFETCH(Entity, entity);
    // The full name also carries separators and a line break, so every row tests FN as well.
    Contact c(1, QString(), QStringLiteral("n;a\r\nm,e\\"));
    c.entities[type] << entity;
    const QByteArray card = VCardExport().record(c);
    // one line per property: BEGIN, VERSION, FN, the entity's (two for an organisation), END
    const int expectedLines = 5 + (type == ENTITY_ORGANIZATION ? 1 : 0);
    // The three counts match only if every CR and LF in the card is part of a CR LF line end, so
    // no raw break from the text survives.
    QCOMPARE(card.count("\r\n"), expectedLines);
    QCOMPARE(card.count('\n'), expectedLines);
    QCOMPARE(card.count('\r'), expectedLines);
    // Reparsing must find exactly one card, with two fewer properties than lines, so no piece of
    // text became a property of its own.
    const QList<QList<VCardProperty>> cards = parseVCards(card);
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.first().size(), expectedLines - 2);
    // FN must still come back non-empty after parsing.
    QCOMPARE(VCardImport::cardToContact(cards.first()).fullName.isEmpty(), false);
}

void TestVCardExport::roundTripThroughImport_data()
{
    QTest::addColumn<QList<Contact>>("contacts");
    QTest::addColumn<QStringList>("expected"); // summaries of what the importer must give back

    const QDateTime birthday(QDate(1980, 5, 17), QTime(0, 0));
    Contact full = namedContact(1, QStringLiteral("\u00c5sa \U0001F600"), QStringLiteral("M\u00fcller-L\u00fcdenscheidt"));
    full.entities[ENTITY_PHOTO] << entity({{"data15", imageBytes("JPEG", Qt::blue)}});
    // The third number holds a semicolon and a comma, which must be escaped and come back
    // unchanged.
    full.entities[ENTITY_PHONE] << entity({{"data1", "+1 555 0100"}, {"data2", 2}})
                                << entity({{"data1", "+1 555 0101"}, {"data2", 1}})
                                << entity({{"data1", "555;0102,3"}, {"data2", 4}});
    full.entities[ENTITY_EMAIL] << entity({{"data1", "asa@example.com"}, {"data2", 1}});
    // The nickname combines quotes, comma, semicolon and backslash in one plain property.
    full.entities[ENTITY_NICKNAME] << entity({{"data1", "Ace, \"the\" one; \\o/"}});
    full.entities[ENTITY_EVENT] << entity({{"data1", birthday}, {"data2", 3}})
                                << entity({{"data1", QDateTime(QDate(2005, 6, 1), QTime(0, 0))}, {"data2", 1}});
    full.entities[ENTITY_GROUP] << entity({{"data2", "Friends, close; \u00e9t\u00e9"}});
    full.entities[ENTITY_IM] << entity({{"data1", "asa.m"}, {"data2", 1}, {"data5", 4}});
    // The note has a semicolon, CR LF, a bare LF, a backslash and spaces at both ends.
    full.entities[ENTITY_NOTE] << entity({{"data1", "Line one;\r\nline two, \\ \U0001F600\n  end  "}});
    full.entities[ENTITY_ORGANIZATION] << entity({{"data1", "Acme; Inc., \\ Ltd"}, {"data4", "Head\r\nof it"}, {"data5", "R&D"}});
    full.entities[ENTITY_RELATION] << entity({{"data1", "Bo"}, {"data2", 2}});
    Entity home = entity({{"data2", 1}, {"data4", "1 Main St; Apt\r\n2, \\back"}, {"data7", "Sp\u00e5rby"},
                          {"data8", "IL"}, {"data9", "62701"}, {"data10", "USA"}});
    home.values.insert(QStringLiteral("data1"), formatPostalAddress(home));
    full.entities[ENTITY_POSTAL] << home;
    full.entities[ENTITY_WEBSITE] << entity({{"data1", "http://example.com/a;b,c"}, {"data2", 2}});

    // The importer reads a 3.0 line break as "\n": a CR LF pair in a plain property comes back
    // as LF. Notes and addresses are quoted-printable and keep every byte.
    Contact back = full;
    // Only the title changes, because it is the one plain property whose text holds CR LF.
    back.entities[ENTITY_ORGANIZATION].first().values.insert(QStringLiteral("data4"), QStringLiteral("Head\nof it"));

    const Contact bare = namedContact(2, QStringLiteral("Bo"), QString());
    // The expected summaries go through withoutEmptyValues like the imported side, so empty fields
    // on either side do not count.
    QTest::newRow("every entity type") << QList<Contact>{full} << QStringList{summary(withoutEmptyValues(back))};
    // Contacts must come back in file order, bare first.
    QTest::newRow("two contacts") << QList<Contact>{bare, full} << QStringList{summary(withoutEmptyValues(bare)), summary(withoutEmptyValues(back))};
}

void TestVCardExport::roundTripThroughImport()
{
    QFETCH(QList<Contact>, contacts);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.vcf"));
    {
        // The inner scope closes the QFile, which flushes it, before VCardImport opens the path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        VCardExport exporter;
        // The header, each record and the footer are written in the order a full export uses.
        f.write(exporter.header(contacts));
        for (const Contact &c : contacts)
            f.write(exporter.record(c));
        f.write(exporter.footer());
    }
    VCardImport importer;
    importer.open(path);
    QStringList got;
    while (importer.hasNext())
        got << summary(withoutEmptyValues(importer.next()));
    // the importer leaves out _id and srcId; the summaries do not show them
    QCOMPARE(got, expected);
}

QObject *newTestVCardExport()
{
    return new TestVCardExport;
}

#include "TestVCardExport.moc"
