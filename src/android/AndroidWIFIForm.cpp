/*
 * Checks the typed address, tries a Wi-Fi connection with a fresh connector, and keeps it and
 * closes the dialog only when connectToPhone returns; a bad address, a timeout or another
 * exception shows a message and leaves the dialog open.
 */
#include "AndroidWIFIForm.h"

#include "AndroidWifiConnector.h"
#include "MessageBox.h"
#include "StyleSheet.h"
#include "ui_AndroidWIFIForm.h"

#include <QRegularExpression>

#include <memory>

namespace {

// Four dotted numbers of 0 to 255, written as the phone shows them; returns the address in
// plain decimal (no leading zeros, which an address parser may read as octal), or a null text.
QString dottedAddress(const QString &typed)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(typed);
    if (!match.hasMatch())
        return QString();
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        const int value = match.captured(i).toInt();
        if (value > 255)
            return QString();
        parts << QString::number(value);
    }
    return parts.join(QLatin1Char('.'));
}

} // namespace

AndroidWIFIForm::AndroidWIFIForm(QWidget *parent) : QDialog(parent), ui(new Ui_AndroidWIFIForm), mover(this)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(loadStyleSheet(QStringLiteral(":res/style.css"))
                  + QStringLiteral(" #lbTipsDownloadWifiConnection { font-size:9px; color:#767B7C; margin:0 10px;}"));
    connect(ui->btnConnect, &QPushButton::pressed, this, &AndroidWIFIForm::onBtnConnect);
}

AndroidWIFIForm::~AndroidWIFIForm() = default;

AndroidWifiConnector *AndroidWIFIForm::execConnector()
{
    // A rejection, including closing without a successful connect, gives null; after an accept it
    // is the connector the last successful press stored.
    return exec() == QDialog::Accepted ? connector : nullptr;
}

void AndroidWIFIForm::onBtnConnect()
{
    // A slot: nothing may leave it.
    try {
        const QString address = dottedAddress(ui->txtWifiSocket->text().trimmed());
        if (address.isEmpty()) {
            showWarning(tr("IDS_WIFI_SOCK_WRONG_FOR_EXAMPLE"));
            return;
        }
        // The unique_ptr owns the attempt until it succeeds, so a throwing connectToPhone destroys
        // it and leaves the form's connector as it was.
        auto attempt = std::make_unique<AndroidWifiConnector>();
        try {
            attempt->connectToPhone(address);
        } catch (const WifiServiceTimeoutException &) {
            showError(QObject::tr("IDS_WIFI_CONNECTOR_CONNECT_TIMEOUT"));
            return;
        } catch (const std::exception &e) {
            showError(QString::fromUtf8(e.what()));
            return;
        }
        delete connector;
        connector = attempt.release();
        accept();
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()));
    }
}
