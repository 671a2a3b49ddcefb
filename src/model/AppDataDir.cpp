#include "AppDataDir.h"

#include "TextBytes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

namespace {

const char kVendorFolder[] = "Kelvorn";
const char kProductId[] = "5E0D2C94A7B31F68D09E4B7A21C6F85D";
const char kLockFileName[] = "quorvane.lock";
// How long a lock file may stay unreadable before it counts as left behind: its writer fills it
// right after creating it.
const int kUnreadableLockGraceMsecs = 200;

QMutex &cacheMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &dataDirCache()
{
    static QString cache;
    return cache;
}

DesktopOpener &opener()
{
    static DesktopOpener current;
    return current;
}

void openWithDesktop(const QUrl &url)
{
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

QString redirectFilePath()
{
    return roamingAppDataDir().absoluteFilePath(QStringLiteral("%1/%2.redirect")
                                                    .arg(QLatin1String(kVendorFolder),
                                                         QLatin1String(kProductId)));
}

} // namespace

QDir roamingAppDataDir()
{
#ifdef Q_OS_WIN
    const QDir home = QDir::home();
    if (QFileInfo(home.absoluteFilePath(QStringLiteral("AppData/Roaming"))).isDir())
        return QDir(home.absoluteFilePath(QStringLiteral("AppData/Roaming")));
    return QDir(home.absoluteFilePath(QStringLiteral("Application Data")));
#else
    // Elsewhere the user's data folder takes the place of the roaming folder, so that nothing
    // named "Application Data" appears in a home folder.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
}

QString defaultAppDataBase()
{
    return roamingAppDataDir().absoluteFilePath(QLatin1String(kVendorFolder));
}

QString readRedirect()
{
    QFile file(redirectFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Nothing is trimmed: a trailing line break names another (missing) path.
    const QString path = QString::fromUtf8(upToNul(file.readAll()));
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return path;
}

void writeRedirect(const QString &path)
{
    QFile file(redirectFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(path.toUtf8());
    file.flush();
}

QDir appDataDir()
{
    QMutexLocker lock(&cacheMutex());
    QString &cache = dataDirCache();
    if (cache.isEmpty()) {
        QString base = readRedirect();
        if (base.isEmpty())
            base = defaultAppDataBase();
        cache = QDir(base).absoluteFilePath(QLatin1String(kProductId));
    }
    QDir().mkpath(cache);
    return QDir(cache);
}

std::unique_ptr<QLockFile> lockAppDataDir()
{
    auto lock = std::make_unique<QLockFile>(appDataDir().absoluteFilePath(QLatin1String(kLockFileName)));
    // The lock is held for the whole run: its age says nothing about its holder, only whether the
    // holder still runs does.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0) || lock->error() != QLockFile::LockFailedError)
        return lock;
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock->getLockInfo(&pid, &host, &app)) {
        // A lock naming this very process on this computer was left by an earlier run that had
        // the same process id: a restart in a fresh process namespace (a container) is process 1
        // every time. Qt sees its holder running and never takes it over. A copy that really
        // runs keeps a system lock on the file, which the removal respects.
        if (pid == QCoreApplication::applicationPid()
            && (host.isEmpty() || host == QSysInfo::machineHostName())
            && lock->removeStaleLockFile())
            lock->tryLock(0);
        return lock;
    }
    // An empty or garbled lock file (a crash or power loss right after it was made) names no
    // holder, so Qt never takes it over. A running holder keeps a system lock on the file, which
    // the removal respects; without one the file is only a leftover.
    QThread::msleep(kUnreadableLockGraceMsecs);
    if (!lock->getLockInfo(&pid, &host, &app) && lock->removeStaleLockFile())
        lock->tryLock(0);
    return lock;
}

void resetAppDataDirCache()
{
    QMutexLocker lock(&cacheMutex());
    dataDirCache().clear();
}

void openUrl(const QString &url)
{
    openWithDesktop(QUrl(url));
}

void openInExplorer(const QString &path)
{
    // A file URL, not a command line: no character of the path can become a shell argument.
    openWithDesktop(QUrl::fromLocalFile(QDir::cleanPath(path)));
}

DesktopOpener setDesktopOpener(DesktopOpener newOpener)
{
    DesktopOpener previous = opener();
    opener() = std::move(newOpener);
    return previous;
}

void removeDirRecursively(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot,
                          QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            removeDirRecursively(entry.absoluteFilePath());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    QDir().rmdir(dir.absolutePath());
}

QString uniqueFilePath(const QString &path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    for (int n = 1;; ++n) {
        QString name = QStringLiteral("%1(%2)").arg(info.baseName()).arg(n);
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
        const QString candidate = info.dir().absoluteFilePath(name);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

namespace {

// mkdir with its missing parents; 0 or the errno of the first folder that could not be made.
int makeFolderPath(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0777) == 0)
        return 0;
    int error = errno;
    if (error == ENOENT) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return error;
        if (const int parentError = makeFolderPath(parent))
            return parentError;
        if (::mkdir(name.constData(), 0777) == 0)
            return 0;
        error = errno;
    }
    if (error == EEXIST)
        return QFileInfo(path).isDir() ? 0 : ENOTDIR;
    return error;
}

} // namespace

bool makeFolder(const QString &path, QString *reason)
{
    // Some file systems refuse mkdir for a folder that is there with another reason than EEXIST.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const int error = makeFolderPath(absolute);
    if (error != 0)
        *reason = qt_error_string(error);
    return error == 0;
}

bool isUsableDeviceId(const QString &devId)
{
    if (devId.isEmpty() || devId.contains(QLatin1Char('/')) || devId.contains(QLatin1Char('\\'))
        || devId.contains(QLatin1String("..")))
        return false;
    for (const QChar c : devId) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}
