#include "HtmlExport.h"

#include "AppSettings.h"
#include "EntityValues.h"
#include "ExportFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pim;

namespace {

const char *const crlf = "\r\n";
const QString photosName = QStringLiteral("photos");
const QString lockSuffix = QStringLiteral(".lock");

// Contact text in element content and attribute values: markup characters become entities, and
// characters that XML 1.0 forbids (control characters, U+FFFE, U+FFFF) become U+FFFD, so no
// contact can break the page.
QString xmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case '\t':
        case '\n':
        case '\r': out += c; break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0xfffe || c.unicode() == 0xffff)
                out += QChar(QChar::ReplacementCharacter);
            else
                out += c;
        }
    }
    return out;
}

// Contact text as the contact view reads it.
QString text(const Entity &e, int n)
{
    return entityValue(e, n).toString();
}

// The entity as the item formatters of the contact view should see it for the page: every value
// that reads as text with markup characters in it is replaced by its escaped text. Values
// without any (codes, dates, most text) keep their stored form. The labels of the type tables
// hold no markup characters.
Entity escapedValues(const Entity &e)
{
    Entity escaped = e;
    for (auto it = escaped.values.begin(); it != escaped.values.end(); ++it) {
        const QString plain = it.value().toString();
        const QString markup = xmlEscaped(plain);
        if (markup != plain)
            it.value() = markup;
    }
    return escaped;
}

QString nameBlock(const Contact &contact)
{
    QString block = xmlEscaped(contact.fullName);
    const QList<Entity> nicknames = contact.entities.value(ENTITY_NICKNAME);
    if (!nicknames.isEmpty()) {
        const QString nickname = text(nicknames.first(), 1);
        if (!nickname.isEmpty())
            block += QLatin1String("<br/>\"") + xmlEscaped(nickname) + QLatin1Char('"');
    }
    const QList<Entity> organizations = contact.entities.value(ENTITY_ORGANIZATION);
    if (!organizations.isEmpty()) {
        const Entity &org = organizations.first();
        const QString title = text(org, 4);
        const QString department = text(org, 5);
        const QString company = text(org, 1);
        if (!title.isEmpty())
            block += QLatin1String("<br/>") + xmlEscaped(title);
        if (!department.isEmpty())
            block += QLatin1String(" - ") + xmlEscaped(department);
        if (!company.isEmpty())
            block += QLatin1String("<br/>") + xmlEscaped(company);
    }
    return block;
}

} // namespace

// The hidden folder inside "photos" where an export's photos wait ("photos"), and the earlier
// photos they replace ("earlier"); it goes with what it holds.
//
// An export that is killed leaves it behind, and only the next export of the page can remove it.
// A name alone cannot tell such a leftover from the folder of an export that another program is
// running on the same page at that moment, so each folder has a lock file beside it
// (".photos-XXXXXX.lock"), made before the folder and removed after it, that the export holds
// with flock() for the folder's whole life. The system lets go of that lock however the export
// ends: a lock that can be taken means that its writer is gone. Where the file system has no such
// locks, none can be taken, and nothing is ever removed as a leftover.
class HtmlExport::Staging
{
public:
    // Makes the folder in photosFolder; false, with errno set, when it cannot.
    bool make(const QString &photosFolder)
    {
        const QDir photos(photosFolder);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString name = photos.filePath(QStringLiteral(".photos-") + randomName());
            const QString lockName = name + lockSuffix;
            const int fd = ::open(QFile::encodeName(lockName).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            // Another export's clean-up may hold the new lock file for a moment, and removes it:
            // then another name. Without locks on this file system the folder goes unlocked.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno == EWOULDBLOCK : !isOpenFileAt(fd, lockName)) {
                ::close(fd);
                continue;
            }
            lock = fd;
            lockPath = lockName;
            if (::mkdir(QFile::encodeName(name).constData(), 0700) != 0) {
                const int error = errno;
                release();
                if (error == EEXIST)
                    continue;
                errno = error;
                return false;
            }
            path = name;
            return QDir(path).mkdir(photosName);
        }
        errno = EEXIST;
        return false;
    }

    ~Staging()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
        release();
    }

    // Removes from photosFolder the hidden folders (with their lock files) whose exports are gone.
    static void removeLeftovers(const QString &photosFolder)
    {
        const QDir photos(photosFolder);
        const QRegularExpression lockName(QStringLiteral("^\\.photos-[A-Za-z0-9]{6}\\.lock$"));
        for (const QString &name : photos.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!lockName.match(name).hasMatch())
                continue;
            const QString lockFile = photos.filePath(name);
            const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isOpenFileAt(fd, lockFile)) {
                // A lock file goes with its folder, or alone when its export was killed before
                // it made the folder; a folder that cannot be removed keeps its lock file.
                const QFileInfo leftover(lockFile.chopped(lockSuffix.size()));
                const bool gone = !leftover.exists() && !leftover.isSymLink();
                if (gone || (leftover.isDir() && !leftover.isSymLink() && QDir(leftover.filePath()).removeRecursively()))
                    ::unlink(QFile::encodeName(lockFile).constData());
            }
            ::close(fd);
        }
    }

    QString path;

private:
    static QString randomName()
    {
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString name;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
        return name;
    }

    void release()
    {
        if (lock < 0)
            return;
        ::unlink(QFile::encodeName(lockPath).constData());
        ::close(lock);
        lock = -1;
    }

    QString lockPath;
    int lock = -1;
};

HtmlExport::HtmlExport(const QDir &folder) : folder(folder.absolutePath())
{
    // The hidden folder is made inside "photos" rather than beside the page, so that a rename
    // reaches from one to the other also where "photos" is a link to another disk.
    const QString current = photosPath();
    const QFileInfo currentInfo(current);
    if (!currentInfo.isDir()) {
        if (currentInfo.exists() || currentInfo.isSymLink())
            throw ExportFile::failure(current, qt_error_string(ENOTDIR));
        if (!this->folder.mkdir(photosName))
            throw ExportFile::failure(current, qt_error_string(errno));
        madePhotosFolder = true;
    } else {
        Staging::removeLeftovers(current);
    }
    try {
        staging = std::make_unique<Staging>();
        if (staging->make(current)) {
            photos = QDir(QDir(staging->path).filePath(photosName));
        } else if (errno == EACCES) {
            // A "photos" that takes no new file but whose files the user may write (a shared
            // folder): the photos are written in place, over the earlier ones of their names.
            staging.reset();
            photos = QDir(current);
        } else {
            throw ExportFile::failure(current, qt_error_string(errno));
        }
    } catch (...) {
        removeMadeFolder();
        throw;
    }
}

HtmlExport::~HtmlExport()
{
    removeMadeFolder();
}

QByteArray HtmlExport::header(const QList<Contact> &)
{
    QString page;
    const auto line = [&page](const QString &piece) { page += piece + QLatin1String(crlf); };
    line(QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"));
    line(QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\">"));
    line(QStringLiteral("<head>"));
    line(QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"));
    line(QStringLiteral("<title>%1</title>").arg(xmlEscaped(QObject::tr(CONTACTS_PRODUCT_NAME))));
    line(QStringLiteral("<style type=\"text/css\">"));
    line(QStringLiteral(".photo{float:left;margin:5px;border:1px solid #A9A9A9;}"));
    line(QStringLiteral(".ct_name{font-size:24px;font-weight:bold;font-style:italic;margin-bottom:20px;}"));
    line(QStringLiteral(".ent_group{padding:0;margin:0;font-size:20px; font-weight:bold; font-style:italic}"));
    line(QStringLiteral(".ent_list{margin:0; padding:0; list-style:none; font-size:18px}"));
    line(QStringLiteral("</style></head>"));
    line(QStringLiteral("<body style=\"background-color:#F1F5FB\">"));
    QFile placeholder(QStringLiteral(":res/empty_contact.png"));
    if (placeholder.open(QIODevice::ReadOnly))
        savePhoto(QStringLiteral("contact.png"), placeholder.readAll());
    return page.toUtf8();
}

QByteArray HtmlExport::record(const Contact &contact)
{
    QString picture = QStringLiteral("contact.png");
    const QList<Entity> photoList = contact.entities.value(ENTITY_PHOTO);
    if (!photoList.isEmpty()) {
        const QByteArray bytes = entityValue(photoList.first(), 15).toByteArray();
        QImage image;
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        if ((image.loadFromData(bytes, "JPEG") || image.loadFromData(bytes, "PNG")) && buffer.open(QIODevice::WriteOnly)
            && image.save(&buffer, "JPEG")) {
            // The name comes from the stored row id only, never from contact text.
            picture = QStringLiteral("%1.jpg").arg(contact._id);
            savePhoto(picture, jpeg);
        }
    }

    QString block;
    const auto line = [&block](const QString &piece) { block += piece + QLatin1String(crlf); };
    line(QStringLiteral("<div style=\"margin-bottom:50px;\">"));
    line(QStringLiteral("<img class=\"photo\" src=\"photos/%1\" width=\"128\" />").arg(picture));
    line(QStringLiteral("<div class=\"ct_name\">"));
    line(nameBlock(contact));
    line(QStringLiteral("</div><div style=\"clear:both\"></div>"));

    struct Section
    {
        const char *title;
        int type;
        EntityItemFormatter formatter;
    };
    static const Section sections[] = {
        {"Phone:", ENTITY_PHONE, formatPhoneItem},
        {"E-Mail:", ENTITY_EMAIL, formatEmailItem},
        {"Date:", ENTITY_EVENT, formatEventItem},
        {"IM:", ENTITY_IM, formatImItem},
        {"Organization:", ENTITY_ORGANIZATION, formatOrganizationItem},
        {"Relationship:", ENTITY_RELATION, formatRelationItem},
        {"Address:", ENTITY_POSTAL, formatPostalItem},
        {"Website:", ENTITY_WEBSITE, formatWebsiteItem},
        {"Notes:", ENTITY_NOTE, formatNoteItem},
    };
    for (const Section &s : sections) {
        QList<Entity> entities = contact.entities.value(s.type);
        // the first organisation is in the name block already
        if (s.type == ENTITY_ORGANIZATION) {
            if (entities.size() < 2)
                continue;
            entities.removeFirst();
        }
        if (!entities.isEmpty())
            block += htmlSection(QLatin1String(s.title), entities, s.formatter);
    }
    line(QStringLiteral("</div>"));
    return block.toUtf8();
}

QByteArray HtmlExport::footer()
{
    return QByteArrayLiteral("</body></html>");
}

QString HtmlExport::htmlSection(const QString &title, const QList<Entity> &entities, EntityItemFormatter formatter)
{
    QString s;
    s += QLatin1String("<div style=\"margin-bottom:20px;\">") + QLatin1String(crlf);
    s += QLatin1String("<h2 class=\"ent_group\">") + title + QLatin1String("</h2>") + QLatin1String(crlf);
    s += QLatin1String("<ul class=\"ent_list\">") + QLatin1String(crlf);
    for (const Entity &e : entities)
        s += QLatin1String("<li>") + formatter(escapedValues(e)) + QLatin1String("</li>") + QLatin1String(crlf);
    s += QLatin1String("</ul>") + QLatin1String(crlf);
    s += QLatin1String("</div>") + QLatin1String(crlf);
    return s;
}

void HtmlExport::publishPhotos()
{
    // File by file into the folder "photos", so that files of the user's own in it stay: only
    // the names this export writes are replaced, and each replaced file is kept aside until the
    // exporter goes, so that withdrawPhotos can put it back. Photos written in place are there.
    if (!staging)
        return;
    const QString current = photosPath();
    const QDir aside(QDir(staging->path).filePath(QStringLiteral("earlier")));
    if (!aside.mkpath(QStringLiteral(".")))
        throw ExportFile::failure(current, qt_error_string(errno));
    const QDir target(current);
    try {
        for (const QString &name : photos.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            const QString placed = target.filePath(name);
            const QFileInfo placedInfo(placed);
            if (placedInfo.exists() || placedInfo.isSymLink()) {
                moveEntry(placed, aside.filePath(name), placed);
                moves.append({placed, aside.filePath(name)});
            }
            moveEntry(photos.filePath(name), placed, placed);
            moves.append({photos.filePath(name), placed});
        }
    } catch (...) {
        withdrawPhotos();
        throw;
    }
}

void HtmlExport::withdrawPhotos()
{
    // Every move undone, the last first: this export's photos go back into the hidden folder and
    // the files they replaced return.
    while (!moves.isEmpty()) {
        const Move move = moves.takeLast();
        std::rename(QFile::encodeName(move.to).constData(), QFile::encodeName(move.from).constData());
    }
}

void HtmlExport::removeMadeFolder()
{
    // The hidden folder goes first; then "photos", if this export made it, unless it holds
    // photos (rmdir removes only an empty folder).
    staging.reset();
    if (madePhotosFolder)
        folder.rmdir(photosName);
}

QString HtmlExport::photosPath() const
{
    return folder.filePath(photosName);
}

void HtmlExport::savePhoto(const QString &name, const QByteArray &bytes)
{
    writeNewFile(photos.filePath(name), bytes, QDir(photosPath()).filePath(name));
}

void HtmlExport::moveEntry(const QString &from, const QString &to, const QString &shown)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw ExportFile::failure(shown, qt_error_string(errno));
}
