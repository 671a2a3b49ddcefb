#include "ExportFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The bytes held back before they go to the system in one write: small writers (the PDF engine
// writes pieces of a few bytes) cost no system call each.
const qint64 blockSize = 64 * 1024;

// A write that the system takes only in part (the disk filled during it) comes back from
// QFileDevice as a short count without an error, and the error it then sets reads "Unknown
// error". Writing the rest again makes the system refuse it outright, with its reason. The file
// must be unbuffered, so that a count is what reached the system.
bool writeFully(QFileDevice &file, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 n = file.write(data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The system's reason for the last failure of file, also when Qt kept none of its own.
QString reason(const QFileDevice &file)
{
    return file.error() == QFileDevice::NoError ? qt_error_string(errno) : file.errorString();
}

} // namespace

ExportFile::ExportFile(const QString &path) : path(path), file(path)
{
}

ExportFile::~ExportFile()
{
    // QSaveFile removes an uncommitted temporary file, but would remove the target just as well
    // when it writes it in place: that one is closed as it is instead.
    if (inPlace && file.isOpen())
        file.commit();
}

void ExportFile::create()
{
    // QSaveFile falls back to the target itself where the folder refuses a new file (EACCES)
    // and the target may be written.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(reason(file));
        throwFailure();
    }
    inPlace = isOpenFileAt(file.handle(), path);
    QIODevice::open(QIODevice::WriteOnly);
}

void ExportFile::writeAll(const QByteArray &bytes)
{
    if (write(bytes) != bytes.size())
        throwFailure();
}

void ExportFile::finish()
{
    if (firstFailure.empty() && !pending.isEmpty()) {
        writeThrough(pending.constData(), pending.size());
        pending.clear();
    }
#ifdef Q_OS_UNIX
    // QSaveFile syncs before it renames but does not look at the result; some file systems
    // (network shares) report a failed write only here.
    if (firstFailure.empty() && ::fsync(file.handle()) != 0)
        fail(qt_error_string(errno));
#endif
    throwFailure();
}

void ExportFile::commit()
{
    finish();
    QIODevice::close();
    if (!file.commit()) {
        fail(reason(file));
        throwFailure();
    }
}

bool ExportFile::isSequential() const
{
    return true;
}

std::runtime_error ExportFile::failure(const QString &path, const QString &reason)
{
    return std::runtime_error(
        tr("IDS_EXPORT_FILE_NOT_WRITTEN_%1_%2").arg(QDir::toNativeSeparators(path), reason).toUtf8().toStdString());
}

qint64 ExportFile::readData(char *, qint64)
{
    return -1;
}

qint64 ExportFile::writeData(const char *data, qint64 size)
{
    if (!firstFailure.empty())
        return -1;
    if (pending.size() + size > blockSize) {
        if (!pending.isEmpty() && !writeThrough(pending.constData(), pending.size()))
            return -1;
        pending.clear();
        if (size >= blockSize)
            return writeThrough(data, size) ? size : -1;
    }
    pending.append(data, size);
    return size;
}

bool ExportFile::writeThrough(const char *data, qint64 size)
{
    return writeFully(file, data, size) || fail(reason(file));
}

bool ExportFile::fail(const QString &why)
{
    if (firstFailure.empty())
        firstFailure = failure(path, why).what();
    // the temporary file is removed rather than put in place, whatever is called next (a target
    // written in place stays as far as it was written)
    file.cancelWriting();
    return false;
}

void ExportFile::throwFailure() const
{
    if (!firstFailure.empty())
        throw std::runtime_error(firstFailure);
}

void writeNewFile(const QString &path, const QByteArray &bytes, const QString &shownPath)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || !writeFully(file, bytes.constData(), bytes.size())) {
        throw ExportFile::failure(shownPath, reason(file));
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw ExportFile::failure(shownPath, file.errorString());
}

bool isOpenFileAt(int handle, const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat open;
    struct stat named;
    return ::fstat(handle, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#else
    Q_UNUSED(handle);
    Q_UNUSED(path);
    return false;
#endif
}
