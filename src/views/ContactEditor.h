#pragma once

#include "Contact.h"

#include <QByteArray>
#include <QMap>
#include <QScrollArea>

class AddrEntitiesEditor;
class DateEntitiesEditor;
class GenericEntitiesEditor;
class IMEntitiesEditor;
class QLabel;
class QLineEdit;
class QTextEdit;
class QVBoxLayout;

// The scrollable form in which one contact is edited: photo, name, nickname, organisation, the
// seven list editors and the notes. Every part keeps the row id and phone identifier of what it
// was loaded from, and the entity as loaded, so that a field the user did not touch is built
// back exactly as it was stored. Never touches a database. GUI thread only.
class ContactEditor : public QScrollArea
{
    Q_OBJECT
public:
    struct _NameRow
    {
        qint64 _id = 0;
        QString srcId = QString("");
        QLineEdit *txtFirstName = nullptr;
        QLineEdit *txtLastName = nullptr;
        QLineEdit *txtPrefix = nullptr;
        QLineEdit *txtMiddleName = nullptr;
        QLineEdit *txtSuffix = nullptr;
        pim::Entity loaded;
    };
    struct _PhotoRow
    {
        qint64 _id = 0;
        QString srcId = QString("");
        QLabel *lbPhoto = nullptr;
        QByteArray image;
        pim::Entity loaded;
    };
    struct _NicknameRow
    {
        qint64 _id = 0;
        QString srcId = QString("");
        QLineEdit *txtNickname = nullptr;
        pim::Entity loaded;
    };
    struct _OrganizationRow
    {
        qint64 _id = 0;
        QString srcId = QString("");
        QLineEdit *txtJobTitle = nullptr;
        QLineEdit *txtDepartment = nullptr;
        QLineEdit *txtCompany = nullptr;
        pim::Entity loaded;
    };
    struct _NoteRow
    {
        qint64 _id = 0;
        QString srcId = QString("");
        QTextEdit *txtNotes = nullptr;
        pim::Entity loaded;
    };

    explicit ContactEditor(QWidget *parent);
    ~ContactEditor() override;

    void setPhoto(const QByteArray &bytes);
    void clearPhoto();

    // Fills a freshly built editor; the contact is only read. Call at most once.
    void setContact(const pim::Contact *contact);
    void loadName(const pim::Entity &entity);
    void loadPhoto(const pim::Entity &entity);
    void loadNickname(const pim::Entity &entity);
    void loadOrganization(const pim::Entity &entity);
    void loadNote(const pim::Entity &entity);

    // Each builds an entity from the part, also when its fields are empty; changes nothing.
    pim::Entity nameEntity() const;
    pim::Entity photoEntity() const;
    pim::Entity nicknameEntity() const;
    pim::Entity organizationEntity() const;
    pim::Entity noteEntity() const;
    // True while the photo part stands for a photo: it holds bytes, or it was loaded from a
    // stored photo without bytes that the user did not replace.
    bool holdsPhoto() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *content;
    QWidget *header;
    QVBoxLayout *mainLayout;
    _NameRow name;
    _PhotoRow photo;
    _NicknameRow nickname;
    _OrganizationRow organization;
    _NoteRow note;
    GenericEntitiesEditor *phoneEditor;
    GenericEntitiesEditor *emailEditor;
    DateEntitiesEditor *dateEditor;
    IMEntitiesEditor *imEditor;
    GenericEntitiesEditor *relationEditor;
    AddrEntitiesEditor *addressEditor;
    GenericEntitiesEditor *websiteEditor;

protected slots:
    void resetPhoto(QString);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Makes the list rows that wait (see DeferredGridRows) once they come within a page of the
    // visible part; called on every scroll and resize.
    void makeRowsNearView();
    void pickPhoto();
    void showText(QLineEdit *edit, const pim::Entity &entity, const char *key);
    void putText(pim::Entity &built, const pim::Entity &loaded, const char *key,
                 const QString &current, const QObject *field) const;

    // What each text field showed right after loading.
    QMap<const QObject *, QString> shownTexts;
    bool makingRows = false;
    // Some list was loaded with more rows than are made at once.
    bool rowsMayWait = false;
};
