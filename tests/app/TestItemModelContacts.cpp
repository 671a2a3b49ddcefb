/*
 * Exercises the four-column contact list model. Each test builds Contact values with the helpers
 * below and hands them to the model through setContacts or appendContact. It then reads cells back
 * through index().data() for the display, tooltip, decoration, background and size-hint roles.
 * Entity values live in a map keyed by data1, data2 and data15, and each contact stores its
 * entities per entity type. Several tests attach QAbstractItemModelTester, which checks every
 * change against the item-model contract, while QSignalSpy counts the resets and insertions the
 * model announces.
 */
#include "ItemModelContacts.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTextDocumentFragment>
#include <QtTest>

using pim::Contact;
using pim::Entity;

namespace {

// Builds an entity whose value sits under data1. data2 is inserted only for a non-null argument,
// so the default leaves the key absent rather than present with an empty value, which is what the
// "no label at all" row needs.
Entity entity(const QString &data1, const QString &data2 = QString())
{
    Entity e;
    e.values.insert(QStringLiteral("data1"), data1);
    if (!data2.isNull())
        e.values.insert(QStringLiteral("data2"), data2);
    return e;
}

Contact contact(const QString &name)
{
    Contact c;
    c.fullName = name;
    return c;
}

// Encodes an image into an in-memory byte array in the given format, giving the raw bytes a photo
// entity carries.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save writes through the device, so the buffer must be open for writing first; its
    // output lands directly in bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A solid 36 by 48 picture: at 18 pixels wide its scaled height is exactly 24, and its single
// colour can be checked at any pixel after scaling.
QImage sample()
{
    QImage image(36, 48, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    return image;
}

// The text a tooltip shows: markup is rendered, other text shown as it is.
QString shownByToolTip(const QVariant &tip)
{
    const QString text = tip.toString();
    // Qt::mightBeRichText is a guess from the text, so plain strings pass through unchanged and
    // only strings judged to be markup are reduced to their visible text.
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

} // namespace

// Each private slot is one QtTest case; a slot with a matching _data slot runs once per row that
// the _data slot adds.
class TestItemModelContacts : public QObject
{
    Q_OBJECT
private slots:
    void phoneColumn_data();
    void phoneColumn();
    void textColumns();
    void toolTipsShowMarkupAsText();
    void photo_data();
    void photo();
    void rowLooks();
    void headers();
    void appendAnnouncesRowAndKeepsAddresses();
    void indexOfRowBounds();
    void resetsUnderTester();
};

// Columns: the phone entities given to the contact, and the value column 1 must show. Phones are
// labelled through data2.
void TestItemModelContacts::phoneColumn_data()
{
    QTest::addColumn<QList<Entity>>("phones");
    QTest::addColumn<QVariant>("shown");
    // Type codes: 1 Home, 2 Mobile, 3 Work.
    QTest::newRow("mobile among others")
        << QList<Entity>{entity("111", "1"), entity("222", "2"), entity("333", "3")}
        << QVariant(QStringLiteral("222"));
    // Without a type 2 entry the first phone in list order wins, so 111 rather than 333.
    QTest::newRow("no mobile: first")
        << QList<Entity>{entity("111", "1"), entity("333", "3")} << QVariant(QStringLiteral("111"));
    QTest::newRow("no label at all") << QList<Entity>{entity("444")}
                                     << QVariant(QStringLiteral("444"));
    // An empty phone list gives an invalid QVariant, not an empty string.
    QTest::newRow("empty list") << QList<Entity>{} << QVariant();
}

void TestItemModelContacts::phoneColumn()
{
    QFETCH(QList<Entity>, phones);
    QFETCH(QVariant, shown);
    Contact c = contact(QStringLiteral("Ann"));
    // Every row meets one side of this test, so the phone key is always present; for "empty list"
    // it maps to an empty list, which checks that a present but empty entry shows nothing.
    if (!phones.isEmpty() || QTest::currentDataTag() == QByteArray("empty list"))
        c.entities.insert(pim::ENTITY_PHONE, phones);
    ItemModelContacts model;
    model.setContacts({c});
    QCOMPARE(model.index(0, 1).data(), shown);
    // The tooltip repeats the chosen phone exactly, including the invalid variant for the empty
    // case.
    QCOMPARE(model.index(0, 1).data(Qt::ToolTipRole), shown);
}

void TestItemModelContacts::textColumns()
{
    Contact c = contact(QStringLiteral("Ann Lee"));
    c.entities.insert(pim::ENTITY_EMAIL, {entity("ann@example.com"), entity("lee@example.com")});
    c.entities.insert(pim::ENTITY_POSTAL, {entity("1 Main St\nSpringfield")});
    ItemModelContacts model;
    model.setContacts({c, contact(QStringLiteral("Nobody"))});
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Ann Lee"));
    // With two e-mails, column 2 shows only the first.
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("ann@example.com"));
    QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("1 Main St\nSpringfield"));
    // The postal text keeps its embedded newline in both display and tooltip.
    QCOMPARE(model.index(0, 3).data(Qt::ToolTipRole).toString(),
             QStringLiteral("1 Main St\nSpringfield"));
    // The second contact has no entities, so its phone, e-mail and address cells are all invalid
    // while its name still shows.
    for (int column = 1; column < 4; ++column)
        QVERIFY(!model.index(1, column).data().isValid());
}

// Names, phones and addresses containing markup must not be rendered in tooltips. After a
// tooltip's text goes through the rendering a tooltip would apply, it must read exactly like the
// display text of the same cell.
void TestItemModelContacts::toolTipsShowMarkupAsText()
{
    Contact c = contact(QStringLiteral("<b>Ann</b> & Co"));
    c.entities.insert(pim::ENTITY_PHONE, {entity("<a href='x'>555</a>")});
    c.entities.insert(pim::ENTITY_EMAIL, {entity("ann@example.com")});
    c.entities.insert(pim::ENTITY_POSTAL, {entity("<img src=\"x\">1 Main St")});
    ItemModelContacts model;
    model.setContacts({c});
    for (int column = 0; column < 4; ++column)
        QCOMPARE(shownByToolTip(model.index(0, column).data(Qt::ToolTipRole)),
                 model.index(0, column).data().toString());
    // Text without markup needs no escaping, so the e-mail tooltip is the address itself.
    QCOMPARE(model.index(0, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("ann@example.com"));
}

// Columns: the bytes put in data15, whether a photo entity is attached at all, and whether the
// placeholder picture is expected.
void TestItemModelContacts::photo_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hasPhoto");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("jpeg") << encoded(sample(), "JPEG") << true << false;
    QTest::newRow("png") << encoded(sample(), "PNG") << true << false;
    // Bytes that decode to no image fall back to the placeholder, just like a missing photo
    // entity.
    QTest::newRow("garbage") << QByteArray("not a picture") << true << true;
    QTest::newRow("no photo entity") << QByteArray() << false << true;
}

void TestItemModelContacts::photo()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hasPhoto);
    QFETCH(bool, placeholder);
    Contact c = contact(QStringLiteral("Ann"));
    if (hasPhoto) {
        Entity e;
        // data15 holds the encoded picture bytes.
        e.values.insert(QStringLiteral("data15"), bytes);
        c.entities.insert(pim::ENTITY_PHOTO, {e});
    }
    ItemModelContacts model;
    model.setContacts({c});
    const QPixmap shown = model.index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
    // Real photos and the placeholder alike are scaled to 18 pixels wide.
    QCOMPARE(shown.width(), 18);
    if (placeholder) {
        QCOMPARE(shown.toImage(),
                 QPixmap(QStringLiteral(":res/empty_contact.png")).scaledToWidth(18).toImage());
    } else {
        QCOMPARE(shown.height(), 24); // 36 x 48 scaled to width 18
        // Pixel (9, 12) is the centre of the 18 by 24 result. JPEG is lossy, so red gets a
        // tolerance of 12 around 200, and green, filled as 40, must stay below 60.
        const QColor centre = shown.toImage().pixelColor(9, 12);
        QVERIFY(qAbs(centre.red() - 200) < 12 && centre.green() < 60);
    }
    // Only the name column carries a decoration.
    QVERIFY(!model.index(0, 1).data(Qt::DecorationRole).isValid());
}

void TestItemModelContacts::rowLooks()
{
    ItemModelContacts model;
    model.setContacts({contact("a"), contact("b"), contact("c")});
    for (int row = 0; row < 3; ++row) {
        // Rows alternate: even rows (0 and 2 here) get a 250 grey, odd rows white.
        const QColor expected = row % 2 == 0 ? QColor(250, 250, 250) : QColor(255, 255, 255);
        QCOMPARE(model.index(row, 2).data(Qt::BackgroundRole).value<QBrush>().color(), expected);
        // Every row asks for a height of 25 and leaves the width at 0.
        QCOMPARE(model.index(row, 0).data(Qt::SizeHintRole).toSize(), QSize(0, 25));
    }
    // EditRole returns nothing, so the model offers no edit value.
    QVERIFY(!model.index(0, 0).data(Qt::EditRole).isValid());
}

void TestItemModelContacts::headers()
{
    ItemModelContacts model;
    const QStringList titles = {"Name", "Phone", "E-Mail", "Address"};
    // Only horizontal display-role headers for sections 0 to 3 have titles; vertical headers,
    // other roles and section 4 all give invalid variants.
    QCOMPARE(model.columnCount(), 4);
    for (int section = 0; section < 4; ++section)
        QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), titles.at(section));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QVERIFY(!model.headerData(4, Qt::Horizontal).isValid());
}

void TestItemModelContacts::appendAnnouncesRowAndKeepsAddresses()
{
    ItemModelContacts model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setContacts({contact("a"), contact("b"), contact("c"), contact("d"), contact("e")});
    // For column 0 the internal pointer is the Contact object itself; other columns carry a null
    // pointer.
    auto *first = static_cast<Contact *>(model.index(0, 0).internalPointer());
    QVERIFY(first);
    QCOMPARE(first->fullName, QStringLiteral("a"));
    QVERIFY(!model.index(0, 1).internalPointer());

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.appendContact(contact("f"));
    QCOMPARE(inserted.count(), 1);
    // rowsInserted carries parent, first and last, so appending to five rows announces exactly row
    // 5 as both first and last.
    QCOMPARE(inserted.first().at(1).toInt(), 5);
    QCOMPARE(inserted.first().at(2).toInt(), 5);
    const QModelIndex added = model.indexOfRow(5);
    QCOMPARE(static_cast<Contact *>(added.internalPointer())->fullName, QStringLiteral("f"));

    // Growing the list never moves a contact whose address a view still holds.
    for (int i = 0; i < 200; ++i)
        model.appendContact(contact(QString::number(i)));
    // After 200 more appends, the pointer taken earlier must still equal what index(0, 0) and
    // contactAt(0) return and still read "a", so the model's storage must keep each contact at a
    // fixed address.
    QCOMPARE(model.index(0, 0).internalPointer(), static_cast<void *>(first));
    QCOMPARE(model.contactAt(0), first);
    QCOMPARE(first->fullName, QStringLiteral("a"));
}

void TestItemModelContacts::indexOfRowBounds()
{
    ItemModelContacts model;
    model.setContacts({contact("a"), contact("b")});
    // indexOfRow accepts rows 0 to rowCount() - 1 and always answers with column 0; outside that
    // range it gives an invalid index and contactAt gives null.
    QVERIFY(!model.indexOfRow(-1).isValid());
    QVERIFY(!model.indexOfRow(2).isValid());
    QCOMPARE(model.indexOfRow(1).column(), 0);
    QVERIFY(!model.contactAt(2));
    // A flat list: no row has children, whatever column is asked.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.rowCount(model.index(0, 2)), 0);
    // Top-level rows have the invisible root as parent.
    QVERIFY(!model.parent(model.index(1, 0)).isValid());
}

void TestItemModelContacts::resetsUnderTester()
{
    // The tester checks each reset and insertion as it happens, including appending into a model
    // that clear has just emptied.
    ItemModelContacts model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setContacts({contact("a"), contact("b")});
    model.appendContact(contact("c"));
    QCOMPARE(model.rowCount(), 3);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    model.appendContact(contact("d"));
    QCOMPARE(model.rowCount(), 1);
    // Only setContacts and clear reset the model, so the spy sees 2 resets; both appendContact
    // calls announce insertions instead.
    QCOMPARE(reset.count(), 2);
}

// Creates the application object that QPixmap needs and runs each private slot in turn.
QTEST_MAIN(TestItemModelContacts)
#include "TestItemModelContacts.moc"
