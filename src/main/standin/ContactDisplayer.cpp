/*
 * Replaces the scroll area's widget either with an empty widget or with a plain-text label of the
 * contact's name, and deletes the previous widget later.
 */
#include "ContactDisplayer.h"

#include <QLabel>

ContactDisplayer::ContactDisplayer(QWidget *parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clear();
}

void ContactDisplayer::clear()
{
    if (QWidget *old = takeWidget())
        old->deleteLater();
    setWidget(new QWidget);
}

void ContactDisplayer::setContact(pim::Contact *contact)
{
    auto *label = new QLabel;
    // Plain text, so markup in a name shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("lbStandInName"));
    label->setText(contact ? contact->fullName : QString());
    label->setMargin(10);
    if (QWidget *old = takeWidget())
        old->deleteLater();
    setWidget(label);
}
