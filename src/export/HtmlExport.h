#pragma once

#include "AbsExport.h"
#include "EntityItemFormatters.h"

#include <QDir>
#include <QList>
#include <QString>

#include <memory>

// One XHTML page with a block per contact; photos go as JPEG files into the folder "photos"
// beside the page. The list items are those of the contact view (the shared item formatters), on
// the entity with its values escaped; every text taken from a contact is escaped for XML.
//
// The photos of an export are written into a hidden folder of their own inside "photos" and go
// into "photos" itself only at publishPhotos(), which the export thread calls once the page is
// complete: an export that fails or is cancelled leaves the earlier photos as they were. Only the
// files of the names this export writes are replaced; other files in "photos" stay. A photo that
// cannot be written makes record() throw (naming the file and the reason). Where "photos" takes
// no new file but its files may be written (a shared folder), each photo is written in place at
// once, and publishPhotos has nothing to move.
class HtmlExport : public AbsExport
{
public:
    // Makes the folder "photos" in folder, the page's folder, when it is missing, and the hidden
    // folder for the photos in it; throws when it cannot. Hidden folders that killed exports left
    // in "photos" are removed first (never that of an export another program is running).
    explicit HtmlExport(const QDir &folder);
    // Removes the hidden folder with what it holds (unpublished photos, or the replaced ones),
    // and the folder "photos" if this export made it and published nothing into it.
    ~HtmlExport() override;

    QByteArray header(const QList<pim::Contact> &contacts) override;
    QByteArray record(const pim::Contact &contact) override;
    QByteArray footer() override;

    // Moves this export's photos into the folder "photos"; the files they replace are kept aside
    // until the exporter is destroyed. Throws when a move fails, with the earlier photos in place.
    void publishPhotos();
    // Puts the earlier photos back after publishPhotos, for a page that could not take its place.
    void withdrawPhotos();

    // One titled list: each item is formatter's text for the entity with its values escaped.
    static QString htmlSection(const QString &title, const QList<pim::Entity> &entities, EntityItemFormatter formatter);

private:
    QString photosPath() const;
    void savePhoto(const QString &name, const QByteArray &bytes);
    static void moveEntry(const QString &from, const QString &to, const QString &shown);
    void removeMadeFolder();

    class Staging;
    QDir folder;                      // the page's folder
    std::unique_ptr<Staging> staging; // the hidden folder; none when the photos are written in place
    QDir photos;                            // where this export's photos are written
    struct Move
    {
        QString from;
        QString to;
    };
    QList<Move> moves;             // what publishPhotos moved, in order
    bool madePhotosFolder = false; // the export made the folder "photos"
};
