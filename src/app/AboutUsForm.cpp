/*
 * Builds the frameless about dialog, which shows the product name with its version, the
 * application picture and the vendor's home page as a link.
 */
#include "AboutUsForm.h"

#include "StyleSheet.h"
#include "ui_AboutUsForm.h"

#include <AppSettings.h>

#include <QGraphicsScene>
#include <QPixmap>

AboutUsForm::AboutUsForm(QWidget *parent) : QDialog(parent), mover(this), ui(new Ui_AboutUsForm)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(loadStyleSheet(QStringLiteral(":/res/style.css")));
    ui->lbProduct->setText(QStringLiteral("%1 v%2").arg(QObject::tr(CONTACTS_PRODUCT_NAME),
                                                        QStringLiteral(CONTACTS_VERSION)));
    auto *scene = new QGraphicsScene(this);
    const QPixmap picture(QStringLiteral(":/main_icon"));
    // A picture that fails to load leaves the scene empty instead of adding a null pixmap.
    if (!picture.isNull())
        scene->addPixmap(picture.scaledToHeight(64, Qt::FastTransformation));
    ui->picApp->setStyleSheet(QStringLiteral("background:Transparent;border:0;"));
    ui->picApp->setScene(scene);
    // Escaped before it goes into the markup, so the address shows as plain text inside the link's
    // HTML.
    const QString home = QStringLiteral(CONTACTS_VENDOR_HOME).toHtmlEscaped();
    ui->lbHomePage->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(home));
}

AboutUsForm::~AboutUsForm()
{
    delete ui;
}
