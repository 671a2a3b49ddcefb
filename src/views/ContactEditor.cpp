/*
 * Builds and runs the form that edits one contact. The constructor lays out a header with a
 * 64-pixel photo label and nine line edits, then seven list editors and a notes box, inside a
 * content widget that scrolls only vertically. setContact fills each single part from the first
 * stored entity of its kind and each list from every stored entity, and records in shownTexts what
 * every text field displayed. The *Entity builders read the fields back, and putText returns the
 * loaded value for any field still showing its loaded text. List rows beyond those made at once
 * are made by makeRowsNearView as scrolling and resizing bring them near.
 */
#include "ContactEditor.h"

#include "AddrEntitiesEditor.h"
#include "DateEntitiesEditor.h"
#include "EntityLabels.h"
#include "EntityRowWidgets.h"
#include "EntityValueText.h"
#include "FileChooser.h"
#include "GenericEntitiesEditor.h"
#include "IMEntitiesEditor.h"

#include <QBuffer>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace pim;

namespace {

// The photo label's accessible name is the tag eventFilter checks to recognise presses on it, so
// the two uses must stay equal.
const QString photoLabelName = QStringLiteral("lbPhoto");

// Tries JPEG, then PNG; when both fail the returned image is null, which setPhoto takes as a
// reason to keep the current pixmap.
QImage decodePhoto(const QByteArray &bytes)
{
    QImage image;
    if (!image.loadFromData(bytes, "JPEG"))
        image.loadFromData(bytes, "PNG");
    return image;
}

// Makes a blank edit with the placeholder and appends it to the layout, so the order of calls
// below is the top-to-bottom order of the fields.
QLineEdit *fieldEdit(const QString &placeholder, QWidget *parent, QLayout *layout)
{
    QLineEdit *edit = makeValueEdit(placeholder, QString(), parent);
    layout->addWidget(edit);
    return edit;
}

} // namespace

ContactEditor::ContactEditor(QWidget *parent) : QScrollArea(parent)
{
    // With no horizontal scrolling, resizeEvent instead keeps the content at least the scroll
    // area's width less 40, matching the 20-pixel left and right margins set below.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    content = new QWidget(this);
    // A window brush with alpha 0 lets both the content and the scroll area show whatever lies
    // behind them.
    QPalette transparent = palette();
    transparent.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(0, 255, 0, 0)));
    content->setPalette(transparent);
    setPalette(transparent);

    mainLayout = new QVBoxLayout(content);
    // SetFixedSize makes the content take its layout's size hint, so rows made later grow it and
    // change the scroll range that makeRowsNearView reads.
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);
    mainLayout->setContentsMargins(20, 10, 20, 10);
    mainLayout->setSpacing(3);

    header = new QWidget(content);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);

    auto *photoColumn = new QWidget(content);
    auto *photoLayout = new QVBoxLayout(photoColumn);
    photoLayout->setContentsMargins(0, 0, 0, 0);
    photo.lbPhoto = new QLabel(header);
    photo.lbPhoto->setAccessibleName(photoLabelName);
    photo.lbPhoto->setFixedSize(64, 64);
    photo.lbPhoto->setCursor(Qt::PointingHandCursor);
    // The editor filters the label's events so that a left press opens the file chooser.
    photo.lbPhoto->installEventFilter(this);
    // clearPhoto needs lbPhoto to exist already; it shows the placeholder until a photo is loaded.
    clearPhoto();
    photoLayout->addWidget(photo.lbPhoto, 0, Qt::AlignLeft | Qt::AlignTop);
    auto *deleteLink = new QLabel(tr("<a href=\"#\">Delete Photo</a>"), photoColumn);
    // linkActivated passes the link's href, which resetPhoto ignores.
    connect(deleteLink, &QLabel::linkActivated, this, &ContactEditor::resetPhoto);
    photoLayout->addWidget(deleteLink, 0, Qt::AlignHCenter);
    headerLayout->addWidget(photoColumn, 0, Qt::AlignLeft | Qt::AlignTop);

    auto *fieldsColumn = new QWidget(header);
    auto *fieldsLayout = new QVBoxLayout(fieldsColumn);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    name.txtPrefix = fieldEdit(tr("Prefix"), fieldsColumn, fieldsLayout);
    name.txtFirstName = fieldEdit(tr("First Name"), fieldsColumn, fieldsLayout);
    name.txtMiddleName = fieldEdit(tr("Middle Name"), fieldsColumn, fieldsLayout);
    name.txtLastName = fieldEdit(tr("Last Name"), fieldsColumn, fieldsLayout);
    name.txtSuffix = fieldEdit(tr("Suffix"), fieldsColumn, fieldsLayout);
    nickname.txtNickname = fieldEdit(tr("Nickname"), fieldsColumn, fieldsLayout);
    organization.txtJobTitle = fieldEdit(tr("Job Title"), fieldsColumn, fieldsLayout);
    organization.txtDepartment = fieldEdit(tr("Department"), fieldsColumn, fieldsLayout);
    organization.txtCompany = fieldEdit(tr("Company"), fieldsColumn, fieldsLayout);
    headerLayout->addWidget(fieldsColumn);
    mainLayout->addWidget(header);

    phoneEditor = new GenericEntitiesEditor(tr("Phone:"), tr("Phone Number"), phoneTypeLabels(), 2,
                                            content);
    emailEditor = new GenericEntitiesEditor(tr("E-Mail:"), tr("E-Mail Address"), emailTypeLabels(),
                                            1, content);
    dateEditor = new DateEntitiesEditor(tr("Date:"), eventTypeLabels(), 3, content);
    imEditor = new IMEntitiesEditor(tr("IM:"), 1, 0, content);
    relationEditor = new GenericEntitiesEditor(tr("Relationshp:"), tr("Name"), relationTypeLabels(),
                                               1, content);
    addressEditor = new AddrEntitiesEditor(tr("Address:"), 1, content);
    websiteEditor = new GenericEntitiesEditor(tr("Url:"), tr("Url"), websiteTypeLabels(), 1, content);
    // Order here is the on-screen order; makeRowsNearView maps each editor's own top into content
    // coordinates, so it does not depend on this order.
    for (QWidget *editor : std::initializer_list<QWidget *>{phoneEditor, emailEditor, dateEditor,
                                                            imEditor, relationEditor, addressEditor,
                                                            websiteEditor})
        mainLayout->addWidget(editor, 0, Qt::AlignTop);

    auto *notesRow = new QWidget(content);
    auto *notesLayout = new QHBoxLayout(notesRow);
    notesLayout->setContentsMargins(0, 6, 0, 0);
    notesLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    auto *notesTitle = new QLabel(tr("Notes:"), notesRow);
    notesTitle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    notesLayout->addWidget(notesTitle, 0, Qt::AlignTop);
    note.txtNotes = new QTextEdit(notesRow);
    note.txtNotes->setAcceptRichText(false);
    note.txtNotes->setMaximumHeight(80);
    notesLayout->addWidget(note.txtNotes, 0, Qt::AlignTop);
    mainLayout->addWidget(notesRow, 0, Qt::AlignTop);

    setWidget(content);
    // Scrolling moves the band of rows that should exist, so every scrollbar change rechecks the
    // waiting rows.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ContactEditor::makeRowsNearView);
}

ContactEditor::~ContactEditor() = default;

// The bytes are kept even when they do not decode, so photoEntity still writes them back; the
// label then keeps what it showed before.
void ContactEditor::setPhoto(const QByteArray &bytes)
{
    photo.image = bytes;
    const QImage image = decodePhoto(bytes);
    if (image.isNull())
        return;
    // scaledToWidth keeps the aspect ratio, so only the width is fitted to the 64-pixel label.
    photo.lbPhoto->setPixmap(QPixmap::fromImage(image.scaledToWidth(64, Qt::FastTransformation)));
}

void ContactEditor::clearPhoto()
{
    // Emptying the bytes of a part loaded with bytes makes holdsPhoto false, so getChanges leaves
    // the photo out and deletes the stored one.
    photo.image.clear();
    const QImage placeholder(QStringLiteral(":res/empty_contact.png"));
    photo.lbPhoto->setPixmap(QPixmap::fromImage(placeholder.scaledToWidth(64, Qt::FastTransformation)));
}

// Slot of the "Delete Photo" link; the link argument is not used.
void ContactEditor::resetPhoto(QString)
{
    clearPhoto();
}

// Only a mouse press on the photo label is intercepted. Any button pressed there is consumed, but
// only the left button opens the chooser; every other event goes to the base filter.
bool ContactEditor::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (event->type() != QEvent::MouseButtonPress || !widget
        || widget->accessibleName() != photoLabelName)
        return QScrollArea::eventFilter(watched, event);
    if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        pickPhoto();
    return true;
}

// Loads the chosen file as JPEG or PNG, fits it inside 320x320 with the aspect ratio kept, and
// re-encodes it as JPEG at default quality: a 1280x960 picture becomes 320x240, and a 100x50 one
// is enlarged to 320x160. A cancelled dialog, an unreadable file or a failed encode leaves the
// current photo as it was.
void ContactEditor::pickPhoto()
{
    const QString path = chooseOpenFileName(QStringLiteral("Images (*.png *.jpg)"));
    if (path.isEmpty())
        return;
    QImage image;
    if (!image.load(path, "JPEG") && !image.load(path, "PNG"))
        return;
    const QImage scaled = image.scaled(320, 320, Qt::KeepAspectRatio, Qt::FastTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into bytes, which holds the encoded image once save returns.
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "JPEG", -1))
        return;
    setPhoto(bytes);
}

void ContactEditor::resizeEvent(QResizeEvent *)
{
    content->setMinimumWidth(width() - 40);
    // A wider view can shorten the content, which brings more waiting rows into the band.
    makeRowsNearView();
}

// Makes waiting rows in a band from one page above the scroll position to two pages below: a
// 500-pixel viewport scrolled to 1000 gives the band 500 to 2000 in content coordinates. Each
// editor receives the band shifted into its own coordinates by its offset within the content.
// makingRows stops the scroll-range callback from re-entering, and rowsMayWait skips all work when
// no list had rows to defer.
void ContactEditor::makeRowsNearView()
{
    // Making rows changes the layout and so the scroll range, which calls back here.
    if (makingRows || !rowsMayWait)
        return;
    makingRows = true;
    const int page = viewport()->height();
    const int top = verticalScrollBar()->value() - page;
    const int bottom = verticalScrollBar()->value() + 2 * page;
    // Made rows may be taller than the place they held: a few rounds settle the band.
    for (int round = 0; round < 4; ++round) {
        // Activating the main layout moves the editors below any that grew in the previous round
        // before their offsets are read.
        mainLayout->activate();
        bool made = false;
        auto makeIn = [&](QWidget *editor, auto make) {
            // The editor's own layout is activated so its rows' positions are current when
            // makeRowsIn compares them with the band.
            editor->layout()->activate();
            const int offset = editor->mapTo(content, QPoint(0, 0)).y();
            made |= make(top - offset, bottom - offset);
        };
        makeIn(phoneEditor, [this](int t, int b) { return phoneEditor->makeRowsIn(t, b); });
        makeIn(emailEditor, [this](int t, int b) { return emailEditor->makeRowsIn(t, b); });
        makeIn(dateEditor, [this](int t, int b) { return dateEditor->makeRowsIn(t, b); });
        makeIn(imEditor, [this](int t, int b) { return imEditor->makeRowsIn(t, b); });
        makeIn(relationEditor, [this](int t, int b) { return relationEditor->makeRowsIn(t, b); });
        makeIn(addressEditor, [this](int t, int b) { return addressEditor->makeRowsIn(t, b); });
        makeIn(websiteEditor, [this](int t, int b) { return websiteEditor->makeRowsIn(t, b); });
        // No editor made a row this round, so positions no longer change and the band is settled.
        if (!made)
            break;
    }
    makingRows = false;
}

// ---- loading ----

void ContactEditor::setContact(const Contact *contact)
{
    const auto &entities = contact->entities;
    // Loads only the first stored entity of a single kind; an absent or empty list leaves the part
    // blank with _id 0, so it is later built as a new entity.
    auto first = [&entities](int type, auto load) {
        const QList<Entity> list = entities.value(type);
        if (!list.isEmpty())
            load(list.first());
    };
    first(ENTITY_PHOTO, [this](const Entity &e) { loadPhoto(e); });
    first(ENTITY_NAME, [this](const Entity &e) { loadName(e); });
    first(ENTITY_NICKNAME, [this](const Entity &e) { loadNickname(e); });
    first(ENTITY_ORGANIZATION, [this](const Entity &e) { loadOrganization(e); });

    // The list rows keep the stored values themselves, so that a type code stored as empty text
    // or a value in another form comes back as it was.
    const QString t = QStringLiteral("data2"), l = QStringLiteral("data3"), v = QStringLiteral("data1");
    // Each list gets one row per stored entity, in stored order; the generic and date editors are
    // given the type, label and value keys data2, data3 and data1, while IM and address rows take
    // the entity alone.
    for (const Entity &e : entities.value(ENTITY_PHONE))
        phoneEditor->addRow(e, t, l, v);
    for (const Entity &e : entities.value(ENTITY_EMAIL))
        emailEditor->addRow(e, t, l, v);
    for (const Entity &e : entities.value(ENTITY_EVENT))
        dateEditor->addRow(e, t, l, v);
    for (const Entity &e : entities.value(ENTITY_IM))
        imEditor->addRow(e);
    for (const Entity &e : entities.value(ENTITY_RELATION))
        relationEditor->addRow(e, t, l, v);
    for (const Entity &e : entities.value(ENTITY_POSTAL))
        addressEditor->addRow(e);
    for (const Entity &e : entities.value(ENTITY_WEBSITE))
        websiteEditor->addRow(e, t, l, v);

    first(ENTITY_NOTE, [this](const Entity &e) { loadNote(e); });
    // rowsMayWait becomes true once any list holds more entities than
    // DeferredGridRows::madeAtOnce; it is only ever set here, never cleared.
    for (int type : {ENTITY_PHONE, ENTITY_EMAIL, ENTITY_EVENT, ENTITY_IM, ENTITY_RELATION,
                     ENTITY_POSTAL, ENTITY_WEBSITE})
        rowsMayWait |= entities.value(type).size() > DeferredGridRows::madeAtOnce;
    // Makes the waiting rows that already fall near the top of the view.
    makeRowsNearView();
}

// Records the text as displayed after setText rather than the stored value, so putText compares
// against exactly what the user saw.
void ContactEditor::showText(QLineEdit *edit, const Entity &entity, const char *key)
{
    edit->setText(entityText(entity, key));
    shownTexts.insert(edit, edit->text());
}

// The five name fields are stored under data5, data2, data4, data3 and data6; nameEntity writes
// them back under the same keys.
void ContactEditor::loadName(const Entity &entity)
{
    name._id = entity._id;
    name.srcId = entity.srcId;
    // The whole entity is kept so that putText can give untouched values back in their stored
    // form.
    name.loaded = entity;
    showText(name.txtPrefix, entity, "data5");
    showText(name.txtFirstName, entity, "data2");
    showText(name.txtMiddleName, entity, "data4");
    showText(name.txtLastName, entity, "data3");
    showText(name.txtSuffix, entity, "data6");
}

void ContactEditor::loadPhoto(const Entity &entity)
{
    photo._id = entity._id;
    photo.srcId = entity.srcId;
    photo.loaded = entity;
    // A missing data15 gives empty bytes, which decode to a null image and leave the placeholder
    // showing.
    setPhoto(entity.values.value(QStringLiteral("data15")).toByteArray());
}

void ContactEditor::loadNickname(const Entity &entity)
{
    nickname._id = entity._id;
    nickname.srcId = entity.srcId;
    nickname.loaded = entity;
    showText(nickname.txtNickname, entity, "data1");
}

void ContactEditor::loadOrganization(const Entity &entity)
{
    organization._id = entity._id;
    organization.srcId = entity.srcId;
    organization.loaded = entity;
    showText(organization.txtJobTitle, entity, "data4");
    showText(organization.txtDepartment, entity, "data5");
    showText(organization.txtCompany, entity, "data1");
}

void ContactEditor::loadNote(const Entity &entity)
{
    note._id = entity._id;
    note.srcId = entity.srcId;
    note.loaded = entity;
    note.txtNotes->setPlainText(entityText(entity, "data1"));
    // The snapshot is taken with toPlainText, the same call noteEntity uses to read the field
    // back.
    shownTexts.insert(note.txtNotes, note.txtNotes->toPlainText());
}

// ---- building ----

// A field still showing what was loaded gives the stored value back untouched (blanks, and a
// value stored in another form, would otherwise count as an edit); an edited field is trimmed.
void ContactEditor::putText(Entity &built, const Entity &loaded, const char *key,
                            const QString &current, const QObject *field) const
{
    const QString k = QLatin1String(key);
    // A field never loaded has no snapshot, so it counts as unchanged while empty; with no loaded
    // key the trimmed text is written. A stored " x " left alone comes back as " x "; edited to "x
    // " it is written as "x".
    const bool unchanged = current == shownTexts.value(field);
    if (unchanged && loaded.values.contains(k))
        built.values.insert(k, loaded.values.value(k));
    else
        built.values.insert(k, current.trimmed());
}

Entity ContactEditor::nameEntity() const
{
    // Id and srcId are 0 and empty for a part that was not loaded, which getChanges treats as an
    // addition.
    Entity entity(name._id, name.srcId);
    putText(entity, name.loaded, "data5", name.txtPrefix->text(), name.txtPrefix);
    putText(entity, name.loaded, "data2", name.txtFirstName->text(), name.txtFirstName);
    putText(entity, name.loaded, "data4", name.txtMiddleName->text(), name.txtMiddleName);
    putText(entity, name.loaded, "data3", name.txtLastName->text(), name.txtLastName);
    putText(entity, name.loaded, "data6", name.txtSuffix->text(), name.txtSuffix);
    // data1 is recomputed from the five built parts on every build, so it can differ from the
    // stored data1 even when no field was touched.
    entity.values.insert(QStringLiteral("data1"), formatFullName(entity));
    return entity;
}

Entity ContactEditor::photoEntity() const
{
    Entity entity(photo._id, photo.srcId);
    // data15 must be inserted before the hash is computed, because entityPhotoHash is given this
    // entity.
    entity.values.insert(QStringLiteral("data15"), photo.image);
    const QString hashKey = QStringLiteral("data4");
    // The loaded hash is reused only for a loaded part whose bytes still equal the loaded bytes
    // and whose loaded entity had a data4; otherwise the hash is recomputed.
    const bool kept = photo._id != 0
        && photo.image == photo.loaded.values.value(QStringLiteral("data15")).toByteArray();
    entity.values.insert(hashKey, kept && photo.loaded.values.contains(hashKey)
                                      ? photo.loaded.values.value(hashKey)
                                      : QVariant(entityPhotoHash(entity)));
    return entity;
}

bool ContactEditor::holdsPhoto() const
{
    return !photo.image.isEmpty()
        || (photo._id != 0 && photo.loaded.values.value(QStringLiteral("data15")).toByteArray().isEmpty());
}

Entity ContactEditor::nicknameEntity() const
{
    Entity entity(nickname._id, nickname.srcId);
    // data2 is set to 1 on every build; once merged over the stored entity in getChanges it
    // replaces any stored data2.
    entity.values.insert(QStringLiteral("data2"), 1);
    putText(entity, nickname.loaded, "data1", nickname.txtNickname->text(), nickname.txtNickname);
    return entity;
}

Entity ContactEditor::organizationEntity() const
{
    Entity entity(organization._id, organization.srcId);
    putText(entity, organization.loaded, "data4", organization.txtJobTitle->text(),
            organization.txtJobTitle);
    putText(entity, organization.loaded, "data5", organization.txtDepartment->text(),
            organization.txtDepartment);
    putText(entity, organization.loaded, "data1", organization.txtCompany->text(),
            organization.txtCompany);
    return entity;
}

Entity ContactEditor::noteEntity() const
{
    Entity entity(note._id, note.srcId);
    putText(entity, note.loaded, "data1", note.txtNotes->toPlainText(), note.txtNotes);
    return entity;
}
