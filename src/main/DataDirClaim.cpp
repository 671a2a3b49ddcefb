#include "DataDirClaim.h"

#include "AppDataDir.h"
#include "MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QtDebug>

std::unique_ptr<QLockFile> claimAppDataDir()
{
    std::unique_ptr<QLockFile> lock = lockAppDataDir();
    if (lock->isLocked() || lock->error() != QLockFile::LockFailedError)
        return lock;
    const QString text = QCoreApplication::translate("QObject", "IDS_DATA_FOLDER_IN_USE_%1_%2")
                             .arg(QDir::toNativeSeparators(appDataDir().absolutePath()),
                                  QDir::toNativeSeparators(lock->fileName()));
    // Also for whoever started it from a terminal, or where no box can be seen.
    qWarning().noquote() << text;
    showWarning(text);
    return nullptr;
}
