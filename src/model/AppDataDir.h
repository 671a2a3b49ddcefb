#pragma once

#include <QDir>
#include <QString>
#include <functional>
#include <memory>

class QLockFile;

// The per-user data folder that holds every database of the program, and the desktop helpers
// that open web pages and folders.
QDir roamingAppDataDir();
QString defaultAppDataBase();
QString readRedirect();
void writeRedirect(const QString &path);
QDir appDataDir();

// One running program per data folder: two would recreate each other's phone caches under open
// connections. Tries once to take the lock file "quorvane.lock" in the data folder and returns it,
// to be kept for the whole run. isLocked() tells that this run holds it; error() LockFailedError
// that another running program does (or one on another computer sharing the folder, which
// cannot be told from here). The lock of a program that ended without releasing it is taken over,
// also when it names this run's own process id (a restart in a fresh process namespace).
std::unique_ptr<QLockFile> lockAppDataDir();
void openUrl(const QString &url);
void openInExplorer(const QString &path);
void removeDirRecursively(const QString &path);
QString uniqueFilePath(const QString &path);

// Makes the folder at path with every missing parent (as QDir::mkpath does), but says why it
// could not: false, with the system's reason for the first folder that failed in *reason (a
// folder of someone else's, a read-only disk, a file in the way). True when the folder is there.
bool makeFolder(const QString &path, QString *reason);

// True when a device id may name a cache file of the data folder: not empty, no path
// separator, no "..", no NUL or other control character. The one safety check on ids that
// phones choose themselves (adb serials, UDIDs, the Wi-Fi agent's answer).
bool isUsableDeviceId(const QString &devId);

// Seam for tests: replaces what opens web pages and folders (QDesktopServices by default).
// Returns the previous opener; pass an empty function to restore the default.
using DesktopOpener = std::function<void(const QUrl &)>;
DesktopOpener setDesktopOpener(DesktopOpener opener);
// Forgets the cached data folder so that tests can move HOME; never needed by the program.
void resetAppDataDirCache();
