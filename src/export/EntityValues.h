#pragma once

#include "Contact.h"

#include <QString>
#include <QVariant>

// Reading an entity's values by number ("data1" .. "data15") without building the key or
// copying the value each time: the exporters read every value of every contact.

// The value under "data<n>" (1 to 15); an invalid QVariant when it is missing.
const QVariant &entityValue(const pim::Entity &e, int n);

// The value as stored text (dates in ISO form); empty when missing.
QString entityText(const pim::Entity &e, int n);

// The value as an integer code; 0 when missing or not a number.
int entityCode(const pim::Entity &e, int n);
