#pragma once

#include "WinMovable.h"

#include <QDialog>
#include <QDir>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

class Ui_DataSourceSelForm;

// Lets the user pick one source from a list: an iPhone among the device nodes, or an iTunes backup
// (listed under its device's name, or picked by hand). One dialog serves one selection.
class DataSourceSelForm : public QDialog
{
    Q_OBJECT
public:
    struct DataSourceInfo
    {
        QString icon;   // resource path of the entry's icon
        QString name;
        void *handle = nullptr; // the caller's, returned unchanged
    };

    struct iTunesBackupInfo
    {
        QDir dir = QDir(QString());
        QString deviceName; // empty when the backup's Info.plist gives none
    };

    explicit DataSourceSelForm(QWidget *parent = nullptr);
    ~DataSourceSelForm() override;

    // The chosen entry's handle, or null when the dialog was cancelled.
    void *selectDataSource(const QString &title, const QList<DataSourceInfo> &sources);
    // True and *info filled when a backup was confirmed or a folder picked by hand; false (and
    // *info untouched) when cancelled.
    bool selectiTunesBackup(iTunesBackupInfo *info);

    // Seam for tests: replaces the standard folder chooser of the hand-pick link (it returns the
    // picked folder, empty when cancelled). Returns the previous chooser; an empty function
    // restores the standard one.
    using FolderChooser = std::function<QString()>;
    static FolderChooser setFolderChooser(FolderChooser chooser);

protected slots:
    void onBtnOkPressed();
    void onBtnOpenOtherItunesDb(const QString &link);

private:
    WinMovable mover;
    Ui_DataSourceSelForm *ui;
    QString manualPath;
};

Q_DECLARE_METATYPE(DataSourceSelForm::iTunesBackupInfo)

// The "Device Name" of a backup folder's Info.plist; empty when the file is missing, is no
// regular file of at most 32 MiB, cannot be parsed or holds no such text. Returns at once
// whatever the folder holds (a named pipe, a link to a device) and never throws.
QString readBackupDeviceName(const QString &backupFolder);
