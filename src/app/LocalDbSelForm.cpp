#include "LocalDbSelForm.h"

#include "LocalDb.h"
#include "MessageBox.h"
#include "StyleSheet.h"
#include "ui_LocalDbSelForm.h"

#include <QRegularExpression>

LocalDbSelForm::LocalDbSelForm(QWidget *parent, const QString &defaultName)
    : QDialog(parent), mover(this), ui(new Ui_LocalDbSelForm)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(loadStyleSheet(QStringLiteral(":res/style.css")));
    connect(ui->btnOK, &QPushButton::pressed, this, &LocalDbSelForm::onBtnOkPress);

    ui->cbLocalDbNames->addItem(QString());
    // QDir::Time sorts newest first and Reversed turns that around, so the oldest file is listed
    // first.
    const QFileInfoList files = LocalDb::dataDir().entryInfoList(
        QStringList{QStringLiteral("*.db")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo &file : files)
        ui->cbLocalDbNames->addItem(file.fileName());
    ui->cbLocalDbNames->setCurrentIndex(-1);
    if (!defaultName.isEmpty())
        ui->cbLocalDbNames->setEditText(defaultName);
}

LocalDbSelForm::~LocalDbSelForm()
{
    delete ui;
}

void LocalDbSelForm::onBtnOkPress()
{
    dbName = ui->cbLocalDbNames->currentText();
    if (dbName.trimmed().isEmpty()) {
        showWarning(tr("IDS_PLEASE_SELECT_DATABASE_OR_INPUT_NEW_NAME"));
        return;
    }
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]+"));
    if (dbName.contains(forbidden)) {
        showWarning(tr("IDS_INVALID_LOCALDB_NAME"));
        return;
    }
    accept();
}

QString LocalDbSelForm::selectDbName()
{
    if (exec() != QDialog::Accepted || dbName.isEmpty())
        return QString();
    // Example: "work" becomes "work.db", and "work.db" stays as it is.
    return dbName.endsWith(QLatin1String(".db")) ? dbName : dbName + QStringLiteral(".db");
}
