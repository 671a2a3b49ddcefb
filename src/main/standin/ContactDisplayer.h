#pragma once

#include "Contact.h"

#include <QScrollArea>

// Stands in for the contact view while the build has none: shows the contact's name only.
// The main window uses the same three operations as on the real view.
class ContactDisplayer : public QScrollArea
{
    Q_OBJECT
public:
    explicit ContactDisplayer(QWidget *parent = nullptr);

    void clear();
    void setContact(pim::Contact *contact);
};
