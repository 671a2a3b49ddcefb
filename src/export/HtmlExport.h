#pragma once

#include "AbsExport.h"

#include <QDir>
#include <QString>

// One XHTML page with a block per contact; photos go as JPEG files into the folder "photos"
// beside the page. Every text taken from a contact is escaped for XML.
class HtmlExport : public AbsExport
{
public:
    using ItemFormatter = QString (*)(const pim::Entity &);

    // Creates the folder "photos" in folder (a failure is not reported: the pictures are missing).
    explicit HtmlExport(const QDir &folder);
    ~HtmlExport() override;

    QByteArray header(const QList<pim::Contact> &contacts) override;
    QByteArray record(const pim::Contact &contact) override;
    QByteArray footer() override;

    // One titled list; formatter gives each item's markup, its contact text already escaped.
    static QString htmlSection(const QString &title, const QList<pim::Entity> &entities, ItemFormatter formatter);

private:
    QDir photos;
};
