// The main window's export and print flows.

#include "ContactFileFormat.h"
#include "ContactsPrinter.h"
#include "ExportFileDialog.h"
#include "ExportToFileThread.h"
#include "LocalDb.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ProgressForm.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace {

ExportFileDialog &exportDialog()
{
    static ExportFileDialog dialog;
    return dialog;
}

} // namespace

ExportFileDialog setExportFileDialog(ExportFileDialog dialog)
{
    return std::exchange(exportDialog(), std::move(dialog));
}

QString askExportFileName(QWidget *parent, const QString &proposedPath, const QString &filters,
                          QString *selectedFilter)
{
    if (exportDialog())
        return exportDialog()(parent, proposedPath, filters, selectedFilter);
    return QFileDialog::getSaveFileName(parent, QString(), proposedPath, filters, selectedFilter);
}

bool MainWindow::readNodeContacts(QList<pim::Contact> &contacts)
{
    const TreeSelection selection = actionSelection();
    if (!selection.dbNode)
        return false;
    try {
        const qint64 groupId = selection.groupNode ? selection.groupNode->group._id : 0;
        contacts = selection.dbNode->db->contacts(groupId, QString());
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void MainWindow::miTreeExport()
{
    QList<pim::Contact> contacts;
    if (readNodeContacts(contacts))
        exportContacts(contacts);
}

void MainWindow::miContactExport()
{
    const TreeSelection selection = actionSelection();
    if (selection.dbNode)
        exportContacts(actionRows(selection));
}

void MainWindow::miTreePrint()
{
    QList<pim::Contact> contacts;
    if (readNodeContacts(contacts))
        printContacts(contacts);
}

void MainWindow::miContactPrint()
{
    const TreeSelection selection = actionSelection();
    if (selection.dbNode)
        printContacts(actionRows(selection));
}

void MainWindow::exportContacts(const QList<pim::Contact> &contacts)
{
    // The filters show as written: none has a catalogue text.
    const QStringList filters{tr("VCard Files(*.vcf)"), tr("CSV Files(*.csv)"), tr("Text Files(*.txt)"),
                              tr("HTML files(*.html)"), tr("Word files(*.doc)"), tr("PDF files(*.pdf)")};
    static const struct
    {
        const char *extension;
        int format; // 0: the PDF cards
    } kinds[] = {{".vcf", FORMAT_VCARD}, {".csv", FORMAT_CSV},  {".txt", FORMAT_TXT},
                 {".html", FORMAT_HTML}, {".doc", FORMAT_HTML}, {".pdf", 0}};

    const QString proposed = QDir(QDir::homePath()).filePath(
        QStringLiteral("contacts(%1)").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
    QString chosenFilter;
    QString path = askExportFileName(this, proposed, filters.join(QLatin1String(";;")), &chosenFilter);
    if (path.isEmpty())
        return;
    const int kind = int(filters.indexOf(chosenFilter));
    if (kind < 0)
        return;
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QLatin1String(kinds[kind].extension);
        // The save dialog asked about the name as typed, never about the name with its
        // extension: an earlier file (or page folder) of that name is replaced only when the
        // user says so here.
        const QFileInfo target(path);
        if ((target.exists() || target.isSymLink())
            && !askYesNo(tr("IDS_EXPORT_REPLACE_EXISTING_%1").arg(QDir::toNativeSeparators(path)), QMessageBox::No))
            return;
    }

    if (kinds[kind].format != 0) {
        // Success, errors and cancels are shown by the progress dialog; a failed or cancelled
        // export has removed its unfinished file.
        ProgressForm form(tr("IDS_STARTING_EXPORT_CONTACTS_TO_FILE"), nullptr);
        ExportToFileThread thread(contacts, kinds[kind].format, path, &form, this);
        runWorker(form, thread);
        return;
    }

    // A file that could not be written is reported with its reason; an earlier file of that name
    // stays as it was. An empty list still makes a (blank) file.
    ContactsPrinter printer(this);
    try {
        const int cards = printer.printToPdf(contacts, path);
        showInformation(tr("IDS_SUC_EXPORT_%1_CONTACTS_TO_FILE").arg(cards));
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()));
    }
}

void MainWindow::printContacts(const QList<pim::Contact> &contacts)
{
    ContactsPrinter printer(this);
    printer.printPreview(contacts);
}
