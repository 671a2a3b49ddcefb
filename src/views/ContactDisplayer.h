#pragma once

#include "Contact.h"
#include "EntityItemFormatters.h"

#include <QScrollArea>

class QVBoxLayout;

// The read-only view of one contact: photo and name block, then one titled section per kind of
// entity. It keeps its own copy of the contact, so the caller's list may change under it. A
// left click on the photo saves the stored image bytes to a file. GUI thread only.
class ContactDisplayer : public QScrollArea
{
    Q_OBJECT
public:
    explicit ContactDisplayer(QWidget *parent);
    ~ContactDisplayer() override;

    void clear();
    // contact must not be null; the page is rebuilt from a copy of it.
    void setContact(const pim::Contact *contact);

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void addSection(const QString &title, const QList<pim::Entity> &entities,
                    EntityItemFormatter formatter, Qt::TextFormat format);
    void discardContent();
    void savePhoto();

    pim::Contact contact;
    QWidget *content = nullptr;
    QVBoxLayout *contentLayout = nullptr;
};
