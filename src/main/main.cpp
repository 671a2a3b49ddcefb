#include "DataDirClaim.h"
#include "MainWindow.h"
#include "MessageBox.h"

#include "AppDataDir.h"

#include <AppSettings.h>

#include <QApplication>
#include <QLockFile>
#include <QTranslator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// iPhones are reached through the service that iTunes installs on Windows; elsewhere usbmuxd
// does that work and there is nothing to offer.
void offerITunesWhenMissing()
{
#ifdef Q_OS_WIN
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Apple Computer, Inc.\\iTunes", 0, KEY_READ, &key)
        == ERROR_SUCCESS) {
        RegCloseKey(key);
        return;
    }
    if (askYesNo(QObject::tr("IDS_NONE_INSTALL_ITUNES")))
        openUrl(QStringLiteral(CONTACTS_ITUNES_DOWNLOAD_URL));
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTranslator translator;
    (void)translator.load(QStringLiteral(":/en.qm"));
    app.installTranslator(&translator);
    // Outlives the window, which may still write while it closes.
    const std::unique_ptr<QLockFile> dataDirLock = claimAppDataDir();
    if (!dataDirLock)
        return 1;
    MainWindow window;
    window.showMaximized();
    offerITunesWhenMissing();
    return app.exec();
}
