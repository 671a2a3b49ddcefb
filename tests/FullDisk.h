#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

// Two ways to make writes fail as on a full disk, for the writers' tests.

// A small file system of its own (tmpfs, 64 KiB) mounted on an empty folder for the life of the
// object; fill() then takes all of its space but `leave` bytes, so that the next write fails with
// ENOSPC ("No space left on device") as it does on a real full disk. Mounting needs root, which
// the test machines run as; error() says why the disk is missing.
class FullDisk
{
public:
    explicit FullDisk(const QString &folder, int kib = 64) : folder(QDir(folder).absolutePath())
    {
        QDir().mkpath(this->folder);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        if (::mount("tmpfs", QFile::encodeName(this->folder).constData(), "tmpfs", 0, options.constData()) == 0)
            mounted = true;
        else
            why = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~FullDisk()
    {
        if (mounted && ::umount(QFile::encodeName(folder).constData()) != 0)
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    QString error() const { return mounted ? QString() : QStringLiteral("cannot mount a tmpfs on %1: %2").arg(folder, why); }
    QString path() const { return folder; }

    // Mounts the disk again read-only: every change is refused with EROFS ("Read-only file
    // system"), root's too.
    bool makeReadOnly()
    {
        return mounted
            && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // Writes a filler file until the disk refuses more, then gives back `leave` bytes of it.
    bool fill(qint64 leave = 0)
    {
        QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, '\0');
        while (filler.write(block) > 0) {
        }
        return filler.resize(qMax<qint64>(0, filler.size() - leave));
    }

private:
    QString folder;
    QString why;
    bool mounted = false;
};

// Ends the test function when the disk could not be mounted: a skip naming the reason where the
// test does not run as root (only root may mount it), a failure where it does.
#define REQUIRE_FULL_DISK(disk)                                                                   \
    do {                                                                                          \
        if (!(disk).error().isEmpty() && ::geteuid() != 0)                                        \
            QSKIP(qPrintable((disk).error()                                                       \
                             + QStringLiteral(" (only root may mount the small file system)")));  \
        QVERIFY2((disk).error().isEmpty(), qPrintable((disk).error()));                           \
    } while (false)

// A limit on the size of any file the process writes (RLIMIT_FSIZE), with SIGXFSZ ignored, so a
// write past `bytes` fails with EFBIG ("File too large"). The test's own log files share the
// limit: keep it around the call under test only.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
};
