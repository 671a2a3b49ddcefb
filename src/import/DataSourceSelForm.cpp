#include "DataSourceSelForm.h"

#include "AppDataDir.h"
#include "MessageBox.h"
#include "Plist.h"
#include "StyleSheet.h"
#include "ui_DataSourceSelForm.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>

#include <exception>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Above any Info.plist of a backup (the list of the phone's applications with their pictures
// comes before the device name), small enough to read at once on the window's thread.
const qint64 kMaxInfoPlistSize = qint64(32) << 20;

// The bytes of a regular file of at most maxSize bytes, empty for anything else: a named pipe
// (whose opening would wait for a writer for ever), a device such as /dev/zero (without end), a
// folder, a file too large.
QByteArray readRegularFile(const QString &path, qint64 maxSize)
{
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without waiting and checked on the descriptor itself: what is opened is what is
    // checked, even if the name is replaced meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return QByteArray();
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxSize
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxSize)
        return QByteArray();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
#endif
    // The file may grow while it is read: never more than the bound.
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0 || bytes.size() + n > maxSize)
            return QByteArray();
        if (n == 0)
            return bytes;
        bytes.append(buffer, qsizetype(n));
    }
}

DataSourceSelForm::FolderChooser &folderChooser()
{
    static DataSourceSelForm::FolderChooser chooser;
    return chooser;
}

QString chooseFolder()
{
    if (folderChooser())
        return folderChooser()();
    return QFileDialog::getExistingDirectory(nullptr, QString(), QString(), QFileDialog::ShowDirsOnly);
}

} // namespace

DataSourceSelForm::DataSourceSelForm(QWidget *parent)
    : QDialog(parent), mover(this), ui(new Ui_DataSourceSelForm)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(loadStyleSheet(QStringLiteral(":res/style.css")));
    connect(ui->btnOK, &QPushButton::pressed, this, &DataSourceSelForm::onBtnOkPressed);
}

DataSourceSelForm::~DataSourceSelForm()
{
    delete ui;
}

DataSourceSelForm::FolderChooser DataSourceSelForm::setFolderChooser(FolderChooser chooser)
{
    FolderChooser previous = folderChooser();
    folderChooser() = std::move(chooser);
    return previous;
}

void *DataSourceSelForm::selectDataSource(const QString &title, const QList<DataSourceInfo> &sources)
{
    ui->btnOpenOther->hide();
    ui->lbSelDevice->setText(title);
    for (const DataSourceInfo &source : sources)
        ui->cbDevice->addItem(QIcon(source.icon), source.name,
                              QVariant::fromValue(qint64(reinterpret_cast<quintptr>(source.handle))));
    if (exec() != QDialog::Accepted)
        return nullptr;
    return reinterpret_cast<void *>(quintptr(ui->cbDevice->currentData().toLongLong()));
}

bool DataSourceSelForm::selectiTunesBackup(iTunesBackupInfo *info)
{
    ui->btnOpenOther->show();
    ui->lbSelDevice->setText(tr("IDS_TITLE_SEL_ONE_ITUNES_BACKUP"));
    connect(ui->btnOpenOther, &QLabel::linkActivated, this, &DataSourceSelForm::onBtnOpenOtherItunesDb,
            Qt::UniqueConnection);

    const QDir root(roamingAppDataDir().absoluteFilePath(QStringLiteral("Apple Computer/MobileSync/Backup")));
    const QFileInfoList folders = root.exists()
        ? root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)
        : QFileInfoList();
    static const QRegularExpression identifier(QStringLiteral("^[^-]+\\-?"));
    for (const QFileInfo &folder : folders) {
        iTunesBackupInfo backup;
        backup.dir = QDir(folder.absoluteFilePath());
        backup.deviceName = readBackupDeviceName(folder.absoluteFilePath());
        QString text = folder.fileName();
        if (!backup.deviceName.isEmpty())
            text.replace(identifier, backup.deviceName);
        ui->cbDevice->addItem(QIcon(), text, QVariant::fromValue(backup));
    }
    ui->cbDevice->setCurrentIndex(folders.size() == 1 ? 0 : -1);
    if (folders.isEmpty()) {
        ui->lbSelDevice->setText(tr("Fond no iTunes Backup"));
        ui->cbDevice->setEnabled(false);
    }

    if (exec() != QDialog::Accepted)
        return false;
    if (!manualPath.isEmpty()) {
        info->dir = QDir(manualPath);
        info->deviceName = readBackupDeviceName(manualPath);
    } else {
        const QVariant data = ui->cbDevice->currentData();
        *info = data.canConvert<iTunesBackupInfo>() ? data.value<iTunesBackupInfo>() : iTunesBackupInfo();
    }
    return true;
}

void DataSourceSelForm::onBtnOkPressed()
{
    if (ui->cbDevice->currentIndex() != -1)
        accept();
    else
        showWarning(tr("IDS_PLEASE_SELECT_ONE_DATASOURCE"));
}

void DataSourceSelForm::onBtnOpenOtherItunesDb(const QString &link)
{
    Q_UNUSED(link)
    const QString folder = chooseFolder();
    if (folder.isEmpty())
        return;
    manualPath = folder;
    accept();
}

QString readBackupDeviceName(const QString &backupFolder)
{
    // Whatever the folder holds, the name is only missing: the dialog still lists the backup.
    try {
        const QByteArray bytes =
            readRegularFile(QDir(backupFolder).absoluteFilePath(QStringLiteral("Info.plist")), kMaxInfoPlistSize);
        if (bytes.isEmpty())
            return QString();
        const Plist root = Plist::fromData(bytes, true);
        return root.dictItem(QStringLiteral("Device Name")).toString();
    } catch (const std::exception &) {
        return QString();
    }
}
