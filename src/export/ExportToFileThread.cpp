#include "ExportToFileThread.h"

#include "AppDataDir.h"
#include "CSVExport.h"
#include "ContactFileFormat.h"
#include "ExportFile.h"
#include "HtmlExport.h"
#include "Percent.h"
#include "ProgressForm.h"
#include "TxtExport.h"
#include "VCardExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSharedPointer>

#include <stdexcept>

using namespace pim;

namespace {

// The folder that a page chosen as path goes into: the folder of that name. The page of an
// earlier export chosen again (the file dialog enters the folder of the typed name, where the
// page of that name is) stands for its folder. Any other file of the chosen name is in the way:
// throws before anything is written.
QString pageFolder(const QString &path)
{
    const QFileInfo chosen(path);
    if (!chosen.exists() || chosen.isDir())
        return chosen.absoluteFilePath();
    if (chosen.absoluteDir().dirName() == chosen.fileName())
        return chosen.absolutePath();
    throw std::runtime_error(ExportToFileThread::tr("IDS_EXPORT_PAGE_FOLDER_IS_A_FILE_%1")
                                 .arg(QDir::toNativeSeparators(chosen.absoluteFilePath()))
                                 .toUtf8()
                                 .toStdString());
}

} // namespace

ExportToFileThread::ExportToFileThread(const QList<Contact> &contacts, int format, const QString &path,
                                       ProgressForm *progress, QObject *parent)
    : QThread(parent), contacts(contacts), format(format), path(path), progress(progress)
{
}

ExportToFileThread::~ExportToFileThread() = default;

void ExportToFileThread::run()
{
    // A page's folder that this export made goes again when the export does not finish (rmdir
    // removes only an empty folder: never anything that was there before).
    QString madeFolder;
    try {
        if (writeFile(madeFolder))
            madeFolder.clear();
    } catch (...) {
        notifyCurrentError(progress, QString());
    }
    if (!madeFolder.isEmpty())
        QDir().rmdir(madeFolder);
}

bool ExportToFileThread::writeFile(QString &madeFolder)
{
    const int n = int(contacts.size());
    QSharedPointer<AbsExport> exporter;
    HtmlExport *page = nullptr;
    switch (format) {
    case FORMAT_VCARD:
        exporter.reset(new VCardExport);
        break;
    case FORMAT_CSV:
        exporter.reset(new CSVExport);
        break;
    case FORMAT_TXT:
        exporter.reset(new TxtExport);
        break;
    case FORMAT_HTML: {
        // The chosen name becomes a folder holding the page of that name and its photos.
        const QDir folder(pageFolder(path));
        if (!folder.exists()) {
            // Said here, or the page's photos would be the first to miss the folder.
            QString reason;
            if (!makeFolder(folder.absolutePath(), &reason))
                throw std::runtime_error(tr("IDS_EXPORT_FOLDER_NOT_MADE_%1_%2")
                                             .arg(QDir::toNativeSeparators(folder.absolutePath()), reason)
                                             .toUtf8()
                                             .toStdString());
            madeFolder = folder.absolutePath();
        }
        page = new HtmlExport(folder);
        exporter.reset(page);
        path = folder.filePath(folder.dirName());
        break;
    }
    default:
        notifyError(progress, QString());
        return false;
    }

    // The file is written beside its final place and takes the chosen name only when everything
    // was written: a failure or a cancel leaves no partial file, and an existing file of that
    // name is replaced only by a complete one.
    ExportFile file(path);
    file.create();
    file.writeAll(exporter->header(contacts));
    const QString status = tr("IDS_EXPORTING_CONTACTS_TO_FILE");
    const QString counter = tr("Contacts:%1/%2");
    int i = 0;
    for (const Contact &contact : std::as_const(contacts)) {
        if (progress->rejected)
            return false;
        ++i;
        notifyProgress(progress, status, percentOf(i, n), counter.arg(i).arg(n));
        file.writeAll(exporter->record(contact));
    }
    file.writeAll(exporter->footer());
    file.finish();
    // The page's photos take their place once the page is complete, just before the page does.
    if (page)
        page->publishPhotos();
    try {
        file.commit();
    } catch (...) {
        if (page)
            page->withdrawPhotos();
        throw;
    }
    notifySucceed(progress, tr("IDS_SUC_EXPORT_%1_CONTACTS_TO_FILE").arg(i));
    return true;
}
