#include "ExportToFileThread.h"

#include "CSVExport.h"
#include "ContactFileFormat.h"
#include "HtmlExport.h"
#include "Percent.h"
#include "ProgressForm.h"
#include "TxtExport.h"
#include "VCardExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSharedPointer>

#include <exception>
#include <stdexcept>

using namespace pim;

namespace {

[[noreturn]] void fail(const QFileDevice &file)
{
    throw std::runtime_error(file.errorString().toUtf8().toStdString());
}

void write(QSaveFile &file, const QByteArray &bytes)
{
    if (!bytes.isEmpty() && file.write(bytes) != bytes.size())
        fail(file);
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
    try {
        const int n = int(contacts.size());
        QSharedPointer<AbsExport> exporter;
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
            const QDir folder(path);
            exporter.reset(new HtmlExport(folder));
            folder.mkpath(QStringLiteral("."));
            path = QDir(folder.absolutePath()).filePath(QFileInfo(path).fileName());
            break;
        }
        default:
            notifyError(progress, QString());
            return;
        }

        // The file is written beside its final place and takes the chosen name only when
        // everything was written: a failure or a cancel leaves no partial file, and an existing
        // file of that name is replaced only by a complete one.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            fail(file);
        write(file, exporter->header(contacts));
        const QString status = tr("IDS_EXPORTING_CONTACTS_TO_FILE");
        const QString counter = tr("Contacts:%1/%2");
        int i = 0;
        for (const Contact &contact : std::as_const(contacts)) {
            if (progress->rejected) {
                file.cancelWriting();
                return;
            }
            ++i;
            notifyProgress(progress, status, percentOf(i, n), counter.arg(i).arg(n));
            write(file, exporter->record(contact));
        }
        write(file, exporter->footer());
        if (!file.commit())
            fail(file);
        notifySucceed(progress, tr("IDS_SUC_EXPORT_%1_CONTACTS_TO_FILE").arg(i));
    } catch (...) {
        notifyCurrentError(progress, QString());
    }
}
