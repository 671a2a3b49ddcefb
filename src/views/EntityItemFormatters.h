#pragma once

#include "Contact.h"

#include <QString>

// One list item's text per kind of entity, shared by the contact view and the HTML export so
// that a contact reads alike in both. Values are inserted as they are: nothing is escaped, so a
// caller that shows the text as rich text escapes the values first. Reentrant.
QString formatPhoneItem(const pim::Entity &entity);
QString formatEmailItem(const pim::Entity &entity);
QString formatEventItem(const pim::Entity &entity);
QString formatImItem(const pim::Entity &entity);
QString formatOrganizationItem(const pim::Entity &entity);
QString formatRelationItem(const pim::Entity &entity);
QString formatPostalItem(const pim::Entity &entity);
QString formatWebsiteItem(const pim::Entity &entity);
QString formatNoteItem(const pim::Entity &entity);

// An event's date in the system locale's short format; text that is no date as it is stored.
QString formatEventDate(const pim::Entity &entity);

using EntityItemFormatter = QString (*)(const pim::Entity &);
