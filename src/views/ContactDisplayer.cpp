/*
 * Shows one contact read-only inside a scroll area: a header with photo and name block, then one
 * titled section per kind of entry the contact has. Each setContact or clear throws away the whole
 * content widget and builds a new one, deferring the old one's deletion. Long texts and long lists
 * go into a scrolling LongTextBox instead of labels to keep layout cheap. A click on a loaded
 * photo, caught by the event filter, writes the photo's stored bytes to a file the user picks.
 */
#include "ContactDisplayer.h"

#include "EntityValueText.h"
#include "FileChooser.h"
#include "LongTextBox.h"
#include "MessageBox.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

using namespace pim;

namespace {

// eventFilter recognises the photo label by this accessible name.
const QString photoName = QStringLiteral("imgPhoto");

// The address item is rich text (bold label, line breaks); everything the user or a phone
// typed into it is escaped first, so that it shows as written and cannot add markup or links.
QString formatPostalItemEscaped(const Entity &entity)
{
    // Only string values are escaped; numbers and bytes pass unchanged, so "<b>" in a street
    // becomes "&lt;b&gt;" and shows as typed.
    Entity escaped = entity;
    for (auto it = escaped.values.begin(); it != escaped.values.end(); ++it) {
        if (it.value().metaType().id() == QMetaType::QString)
            it.value() = it.value().toString().toHtmlEscaped();
    }
    return formatPostalItem(escaped);
}

// A word-wrapped label lays out its whole text for every width its layout tries, and every
// label costs a text document of its own: longer texts and longer lists go into one box that
// scrolls and lays out only what it shows.
const int labelTextLimit = 2000;
// Beyond this many entries a section becomes one text box.
const int labelsPerSection = 100;
const int boxLines = 20;

QString plainTextOf(const QString &text, Qt::TextFormat format)
{
    // A box shows plain text only, so rich text is reduced to its plain form, tags dropped and
    // entities decoded.
    return format == Qt::RichText ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QWidget *itemWidget(const QString &text, Qt::TextFormat format, QWidget *parent)
{
    // Length counts the text as given, markup included for rich text.
    if (text.size() > labelTextLimit)
        return new LongTextBox(plainTextOf(text, format), boxLines, parent);
    auto *label = new QLabel(parent);
    label->setTextFormat(format);
    label->setText(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

QString nameBlock(const Contact &contact)
{
    // Full name, the first nickname in quotes on its own line, then the first organisation's data4
    // and data5 joined by " - ", then its data1 on a further line; empty parts are left out.
    QString block = contact.fullName;
    const QList<Entity> nicknames = contact.entities.value(ENTITY_NICKNAME);
    if (!nicknames.isEmpty() && !entityText(nicknames.first(), "data1").isEmpty())
        block += QStringLiteral("\n\"%1\"").arg(entityText(nicknames.first(), "data1"));
    const QList<Entity> organizations = contact.entities.value(ENTITY_ORGANIZATION);
    if (!organizations.isEmpty()) {
        const Entity &org = organizations.first();
        if (!entityText(org, "data4").isEmpty())
            block += QLatin1Char('\n') + entityText(org, "data4");
        if (!entityText(org, "data5").isEmpty())
            block += QStringLiteral(" - ") + entityText(org, "data5");
        if (!entityText(org, "data1").isEmpty())
            block += QLatin1Char('\n') + entityText(org, "data1");
    }
    return block;
}

} // namespace

ContactDisplayer::ContactDisplayer(QWidget *parent) : QScrollArea(parent)
{
    // resizeEvent keeps the content as wide as the scroll area, so there is nothing to scroll
    // sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves an empty content widget in place from the start.
    clear();
}

ContactDisplayer::~ContactDisplayer() = default;

void ContactDisplayer::clear()
{
    contact = Contact();
    discardContent();
    content = new QWidget(this);
    // No layout here: setContact makes one for its own content.
    contentLayout = nullptr;
    setWidget(content);
}

void ContactDisplayer::setContact(const Contact *shown)
{
    discardContent();
    // Kept as a member so savePhoto can read the photo later; shown must not be null.
    contact = *shown;

    content = new QWidget(this);
    contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(15, 0, 15, 15);

    auto *header = new QWidget(content);
    auto *headerLayout = new QHBoxLayout(header);

    auto *photo = new QLabel(header);
    photo->setAccessibleName(photoName);
    photo->setFixedSize(128, 128);
    photo->setStyleSheet(QStringLiteral("border:1px solid #A9A9A9;"));
    QImage image;
    const QList<Entity> photos = contact.entities.value(ENTITY_PHOTO);
    if (!photos.isEmpty()) {
        const QByteArray bytes = photos.first().values.value(QStringLiteral("data15")).toByteArray();
        // data15 holds the image bytes; JPEG is tried first, then PNG.
        if (!image.loadFromData(bytes, "JPEG"))
            image.loadFromData(bytes, "PNG");
    }
    // Only a loaded photo gets the click filter and hand cursor; otherwise a placeholder shows and
    // clicks do nothing.
    if (!image.isNull()) {
        photo->setPixmap(QPixmap::fromImage(image.scaledToWidth(128, Qt::FastTransformation)));
        photo->installEventFilter(this);
        photo->setCursor(Qt::PointingHandCursor);
    } else {
        photo->setPixmap(QPixmap(QStringLiteral(":res/empty_contact.png")));
    }
    headerLayout->addWidget(photo, 0, Qt::AlignTop);

    // Plain text, so a name cannot carry markup.
    QWidget *name = itemWidget(nameBlock(contact), Qt::PlainText, header);
    name->setStyleSheet(QStringLiteral("font-size:21px;font-weight:bold;font-style:italic"));
    headerLayout->addWidget(name, 0, Qt::AlignTop);
    contentLayout->addWidget(header, 0, Qt::AlignTop);

    const auto &entities = contact.entities;
    addSection(QStringLiteral("Phone:"), entities.value(ENTITY_PHONE), formatPhoneItem, Qt::PlainText);
    addSection(QStringLiteral("E-Mail:"), entities.value(ENTITY_EMAIL), formatEmailItem, Qt::PlainText);
    addSection(QStringLiteral("Date:"), entities.value(ENTITY_EVENT), formatEventItem, Qt::PlainText);
    addSection(QStringLiteral("IM:"), entities.value(ENTITY_IM), formatImItem, Qt::PlainText);
    // The first organisation stands in the name block.
    addSection(QStringLiteral("Organization:"), entities.value(ENTITY_ORGANIZATION).mid(1),
               formatOrganizationItem, Qt::PlainText);
    addSection(QStringLiteral("Relationship:"), entities.value(ENTITY_RELATION), formatRelationItem,
               Qt::PlainText);
    // The one rich-text section, which is why its formatter escapes the values first.
    addSection(QStringLiteral("Address:"), entities.value(ENTITY_POSTAL), formatPostalItemEscaped,
               Qt::RichText);
    addSection(QStringLiteral("Website:"), entities.value(ENTITY_WEBSITE), formatWebsiteItem,
               Qt::PlainText);
    addSection(QStringLiteral("Notes:"), entities.value(ENTITY_NOTE), formatNoteItem, Qt::PlainText);

    setWidget(content);
    // Gives the content the scroll area's width at once; the height stays as the layout sets it.
    content->resize(width(), content->height());
}

void ContactDisplayer::discardContent()
{
    // Taken out first, so that the scroll area does not delete it at once: the call may come
    // from an event that one of its children is still handling.
    if (QWidget *old = takeWidget())
        old->deleteLater();
    content = nullptr;
    contentLayout = nullptr;
}

void ContactDisplayer::addSection(const QString &title, const QList<Entity> &entities,
                                  EntityItemFormatter formatter, Qt::TextFormat format)
{
    // An empty list gets no section, not even a title.
    if (entities.isEmpty())
        return;
    auto *section = new QWidget(content);
    section->setStyleSheet(QStringLiteral("font-size:16px;"));
    auto *layout = new QVBoxLayout(section);
    auto *titleLabel = new QLabel(title, section);
    titleLabel->setStyleSheet(QStringLiteral("font-size:18px;font-style:italic;font-weight:bold;"));
    layout->addWidget(titleLabel, 0, Qt::AlignTop);
    if (entities.size() > labelsPerSection) {
        // One item a line, or a blank line between items of several lines.
        QStringList items;
        bool multiLine = false;
        for (const Entity &entity : entities) {
            items << plainTextOf(formatter(entity), format);
            // With three phones of one line each the items join with single newlines; if any one
            // address spans two lines, every item gets a blank line between.
            multiLine |= items.last().contains(QLatin1Char('\n'));
        }
        const QString joined = items.join(multiLine ? QStringLiteral("\n\n") : QStringLiteral("\n"));
        layout->addWidget(new LongTextBox(joined, boxLines, section));
    } else {
        for (const Entity &entity : entities)
            layout->addWidget(itemWidget(formatter(entity), format, section), 0, Qt::AlignTop);
    }
    contentLayout->addWidget(section, 0, Qt::AlignTop);
}

bool ContactDisplayer::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // Only presses on the photo label are handled here; everything else goes to the base filter.
    if (event->type() != QEvent::MouseButtonPress || !widget
        || widget->accessibleName() != photoName)
        return QScrollArea::eventFilter(watched, event);
    if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        savePhoto();
    // Every press on the photo is consumed; only a left click saves.
    return true;
}

void ContactDisplayer::savePhoto()
{
    // Proposes the contact's full name with ".jpg" in the home folder.
    const QString path = chooseSaveFileName(
        QDir(QDir::homePath()).filePath(contact.fullName + QStringLiteral(".jpg")));
    // An empty path returns without writing anything.
    if (path.isEmpty())
        return;
    const QList<Entity> photos = contact.entities.value(ENTITY_PHOTO);
    // The bytes are written as stored, not re-encoded.
    const QByteArray bytes = photos.isEmpty()
        ? QByteArray()
        : photos.first().values.value(QStringLiteral("data15")).toByteArray();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showWarning(file.errorString());
        return;
    }
    // A full disk or a vanished share must not pass for a saved photo.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        showWarning(file.errorString());
        file.close();
        return;
    }
    file.close();
}

void ContactDisplayer::resizeEvent(QResizeEvent *)
{
    // content is null only while it is being replaced.
    if (content)
        content->resize(width(), content->height());
}
