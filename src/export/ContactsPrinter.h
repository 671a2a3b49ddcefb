#pragma once

#include "Contact.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QFont;
class QPagedPaintDevice;
class QPainter;
class QPrinter;

// Lays contacts out as cards, eight to an A4 page, for a print preview or a PDF file.
// GUI thread only.
class ContactsPrinter : public QObject
{
    Q_OBJECT
public:
    explicit ContactsPrinter(QObject *parent = nullptr);
    ~ContactsPrinter() override;

    // Runs a modal print preview of the contacts; returns when it is closed.
    void printPreview(const QList<pim::Contact> &contacts);
    // Writes the contacts as cards into a PDF file and returns the number of cards. The file takes
    // the place of an earlier one only once it is complete; when any of it cannot be written,
    // throws std::runtime_error naming the file and the system's reason, and the earlier file (or
    // none) stays at fileName.
    int printToPdf(const QList<pim::Contact> &contacts, const QString &fileName);

public slots:
    void onPaintRequested(QPrinter *printer);

private:
    // One paint pass over the kept contacts; page is the printable area in device pixels.
    void paintCards(QPagedPaintDevice &device, const QRectF &page);

    QList<pim::Contact> contacts;
    int count = 0;
    bool painted = false; // the last paint pass could paint on its printer
};

// One card of W x H pixels as a picture; paintContactCard draws the same card with its top-left
// corner at the painter's origin.
QPixmap renderContactCard(int W, int H, const pim::Contact &contact);
void paintContactCard(QPainter &painter, int W, int H, const pim::Contact &contact);
int drawLabelValue(QPainter &painter, QFont &font, int x, int y, int w, const QString &label, const QString &value,
                   bool singleLine);
