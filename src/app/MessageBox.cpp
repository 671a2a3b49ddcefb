#include "MessageBox.h"

#include "QuotedText.h"
#include "StyleSheet.h"
#include "WinMovable.h"

#include <AppSettings.h>

#include <QObject>

namespace {

// The last guard against an error text that quotes outside data in full: a box lays out
// megabytes of text for minutes. Far above any message of the program's own.
const int kDetailLimit = 2000;
const int kTextLimit = 4000;

} // namespace

int showMessageBox(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons,
                   QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, QObject::tr(CONTACTS_PRODUCT_NAME), QString(), QMessageBox::NoButton,
                    nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setTextFormat(Qt::PlainText);
    box.setText(quotedText(text, kTextLimit));
    WinMovable mover(&box);
    box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    box.setStyleSheet(loadStyleSheet(QStringLiteral(":res/style.css")));
    for (QMessageBox::StandardButton button :
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel}) {
        if (buttons.testFlag(button))
            box.addButton(button);
    }
    if (defaultButton != QMessageBox::NoButton && buttons.testFlag(defaultButton))
        box.setDefaultButton(defaultButton);
    return box.exec();
}

bool askYesNo(const QString &text, QMessageBox::StandardButton defaultButton)
{
    return showMessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, defaultButton)
        == QMessageBox::Yes;
}

void showWarning(const QString &text)
{
    showMessageBox(QMessageBox::Warning, text, QMessageBox::Ok);
}

void showInformation(const QString &text)
{
    showMessageBox(QMessageBox::Information, text, QMessageBox::Ok);
}

void showCritical(const QString &text)
{
    showMessageBox(QMessageBox::Critical, text, QMessageBox::Ok);
}

void showError(const QString &detail)
{
    // The English text carries the support address as %2, so that the address stays a setting
    // of the build; both markers are filled in one pass, so a "%2" inside the detail stays as
    // written.
    // The detail is cut before it is wrapped, so that the closing quote of the box stays.
    const QString pattern = QObject::tr("IDS_ERROR_OCCUR_DESC_%1");
    const QString shown = quotedText(detail, kDetailLimit);
    const QString text = pattern.contains(QLatin1String("%2"))
        ? pattern.arg(shown, QStringLiteral(CONTACTS_SUPPORT_EMAIL))
        : pattern.arg(shown);
    showMessageBox(QMessageBox::Critical, text, QMessageBox::Ok);
}
