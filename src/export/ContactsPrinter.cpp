/*
 * Draws contact cards for print preview and for PDF files, eight to a page in two columns, and
 * also paints single cards into pixmaps. Both page paths store the list in contacts and run
 * paintCards. paintCards places each card and calls paintContactCard inside a translated, clipped
 * painter. It also sets count and painted, which printToPdf reads afterwards. Card sizes scale
 * with the card width, which is fixed by the first card drawn.
 */
#include "ContactsPrinter.h"

#include "EntityItemFormatters.h"

#include "EntityLabels.h"
#include "EntityValues.h"
#include "ExportFile.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>
#include <mutex>
#include <stdexcept>

using namespace pim;

namespace {

// Sizes on a card, taken once from the first card drawn and kept for the rest of the run, so
// that every card of every job looks alike.
struct CardConstants
{
    int fontPixels = 0; // F
    int border = 0;     // B
    int inset = 0;      // P
    int gap = 0;        // G
};

// std::call_once runs the lambda only once, so any later W with a different value is ignored.
// Example: W = 339 gives font 12, border 1, inset 8 and gap 3.
const CardConstants &cardConstants(int W)
{
    static CardConstants constants;
    static std::once_flag once;
    std::call_once(once, [W] {
        constants.fontPixels = W * 12 / 339;
        constants.border = W * 2 / 399;
        constants.inset = W * 10 / 399;
        constants.gap = W / 113;
    });
    return constants;
}

// Contact text as the contact view reads it.
QString text(const Entity &e, int n)
{
    return entityValue(e, n).toString();
}

void preparePrinter(QPrinter &printer)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // A4 portrait with 20-point margins on every side, used for preview and PDF alike.
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
}

// Uses only the first photo entity and tries its bytes as JPEG, then as PNG; if neither loads, the
// bundled empty-contact image is used.
QImage cardPhoto(const Contact &contact)
{
    QImage image;
    const QList<Entity> photos = contact.entities.value(ENTITY_PHOTO);
    if (!photos.isEmpty()) {
        const QByteArray bytes = entityValue(photos.first(), 15).toByteArray();
        if (image.loadFromData(bytes, "JPEG") || image.loadFromData(bytes, "PNG"))
            return image;
    }
    image.load(QStringLiteral(":res/empty_contact.png"));
    return image;
}

} // namespace

ContactsPrinter::ContactsPrinter(QObject *parent) : QObject(parent)
{
}

ContactsPrinter::~ContactsPrinter() = default;

void ContactsPrinter::printPreview(const QList<Contact> &list)
{
    // Kept in the member because paintRequested fires later, from inside exec, and again whenever
    // the preview is redrawn.
    contacts = list;
    QPrinter printer(QPrinter::ScreenResolution);
    if (!printer.isValid())
        printer.setOutputFormat(QPrinter::PdfFormat);
    preparePrinter(printer);
    QPrintPreviewDialog dialog(&printer);
    dialog.setFixedSize(900, 700);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(tr("IDS_PRINT_CONTACTS"));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &ContactsPrinter::onPaintRequested);
    dialog.exec();
}

int ContactsPrinter::printToPdf(const QList<Contact> &list, const QString &fileName)
{
    contacts = list;
    // The cards are laid out for the printer that the preview uses; the PDF engine writes into a
    // device of ours, since the file it opens itself ignores every failed write and its end()
    // reports success whatever happened to them.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    preparePrinter(printer);
    ExportFile file(fileName);
    file.create();
    QPdfWriter writer(&file);
    writer.setResolution(printer.resolution());
    writer.setPageLayout(printer.pageLayout());
    paintCards(writer, printer.pageRect(QPrinter::DevicePixel));
    // painted is false when the painter could not begin or end on the writer, and the file is then
    // not committed.
    if (!painted)
        throw ExportFile::failure(fileName, tr("IDS_PDF_WRITER_NOT_STARTED"));
    file.commit();
    return count;
}

void ContactsPrinter::onPaintRequested(QPrinter *printer)
{
    paintCards(*printer, printer->pageRect(QPrinter::DevicePixel));
}

void ContactsPrinter::paintCards(QPagedPaintDevice &device, const QRectF &page)
{
    // Reset on every run, because the preview may repaint the same list several times.
    count = 0;
    const QMarginsF margins = device.pageLayout().margins(QPageLayout::Point);
    // A is the page width inside the left and right margins; cards are placed from the top-left
    // margin corner.
    const int A = int(page.width() - margins.left() - margins.right());
    const int L = int(margins.left());
    const int T = int(margins.top());

    QPainter painter;
    painted = painter.begin(&device);
    if (painted)
        painter.setFont(QApplication::font());

    const int columnGap = A / 41;
    const int rowGap = A * 45 / 570;
    // Example: A = 555 gives a column gap of 13, a card width of 271, a card height of 169 and a
    // row gap of 43.
    const int CW = (A - A / 41) / 2;
    const int CH = CW * 10 / 16;
    int y = T;
    for (const Contact &contact : std::as_const(contacts)) {
        const int k = count;
        // Every eighth card starts a new page and returns to the top margin. x alternates between
        // the two columns, and y moves down after each right-hand card.
        if (k > 0 && k % 8 == 0) {
            if (painted)
                device.newPage();
            y = T;
        }
        const int x = k % 2 == 0 ? L : L + columnGap + CW;
        // When the painter did not begin, the loop still counts the contacts but draws nothing.
        if (painted) {
            // Drawn on the page itself rather than as a picture: the text stays sharp in print
            // and can be found and copied in the PDF.
            painter.save();
            painter.translate(x, y);
            painter.setClipRect(QRect(0, 0, CW, CH));
            paintContactCard(painter, CW, CH, contact);
            painter.restore();
        }
        if (k % 2 == 1)
            y += CH + rowGap;
        ++count;
    }
    if (painted)
        painted = painter.end();
}

QPixmap renderContactCard(int W, int H, const Contact &contact)
{
    QPixmap card(W, H);
    QPainter painter(&card);
    paintContactCard(painter, W, H, contact);
    return card;
}

void paintContactCard(QPainter &painter, int W, int H, const Contact &contact)
{
    const CardConstants &c = cardConstants(W);
    painter.fillRect(QRect(0, 0, W, H), Qt::white);

    QPen border(QColor(185, 185, 187));
    border.setWidth(c.border);
    border.setStyle(Qt::SolidLine);
    border.setCapStyle(Qt::SquareCap);
    border.setJoinStyle(Qt::BevelJoin);
    painter.setPen(border);
    painter.drawRect(QRect(QPoint(c.border / 2, c.border / 2), QPoint(W - 1 - c.border, H - 1 - c.border)));

    // The photo fits inside a W/3 square and keeps its aspect ratio. The text column starts gap
    // pixels to its right and stops 10 pixels short of the card's right edge.
    const QImage photo = cardPhoto(contact).scaled(W / 3, W / 3, Qt::KeepAspectRatio, Qt::FastTransformation);
    painter.drawImage(c.inset, c.inset, photo);

    painter.setPen(Qt::black);
    const int x = c.inset + c.gap + W / 3;
    const int w = W - 10 - x;
    QFont font = QApplication::font();
    // The name is drawn one seventh larger: F = 12 gives 13 pixels.
    font.setPixelSize(c.fontPixels + c.fontPixels / 7);
    int y = c.inset + drawLabelValue(painter, font, x, c.inset, w, contact.fullName, QString(), true) + c.gap;
    font.setPixelSize(c.fontPixels);

    const QList<Entity> organizations = contact.entities.value(ENTITY_ORGANIZATION);
    if (!organizations.isEmpty()) {
        const Entity &org = organizations.first();
        // The three organisation values are joined with single spaces and empty ones are skipped;
        // trimming drops the leading space when the first value is empty.
        QString line = text(org, 4);
        if (!text(org, 5).isEmpty())
            line += QLatin1Char(' ') + text(org, 5);
        if (!text(org, 1).isEmpty())
            line += QLatin1Char(' ') + text(org, 1);
        y += drawLabelValue(painter, font, x, y, w, line.trimmed(), QString(), true) + c.gap;
    }

    for (const Entity &event : contact.entities.value(ENTITY_EVENT)) {
        // Only the first event whose code at key 2 is 3 is drawn.
        if (entityCode(event, 2) != 3)
            continue;
        y += drawLabelValue(painter, font, x, y, w, QStringLiteral("Birthday:"), formatEventDate(event), false) + c.gap;
        break;
    }

    QList<Entity> phones = contact.entities.value(ENTITY_PHONE);
    std::sort(phones.begin(), phones.end(), phoneLessThan);
    const QMap<int, QString> phoneLabels = phoneTypeLabels();
    // Shows at most four phones, in phoneLessThan order; a code without a label leaves just the
    // colon.
    for (int i = 0; i < phones.size() && i < 4; ++i) {
        const Entity &phone = phones.at(i);
        const QString label = phoneLabels.value(entityCode(phone, 2)) + QLatin1Char(':');
        y += drawLabelValue(painter, font, x, y, w, label, text(phone, 1), true) + c.gap;
    }

    // Only the first email and the first address are shown. The address wraps, and its height is
    // not added because nothing follows it.
    const QList<Entity> emails = contact.entities.value(ENTITY_EMAIL);
    if (!emails.isEmpty())
        y += drawLabelValue(painter, font, x, y, w, QStringLiteral("E-Mail:"), text(emails.first(), 1), true) + c.gap;

    const QList<Entity> addresses = contact.entities.value(ENTITY_POSTAL);
    if (!addresses.isEmpty())
        drawLabelValue(painter, font, x, y, w, QStringLiteral("Address:"), formatPostalAddress(addresses.first()), false);
}

// Draws the label in bold italic on one line at its natural width. The value follows in normal
// type, from 3 pixels after the label to 2 pixels short of the right edge. Returns the height the
// caller adds to y: the label row's height, or the wrapped value's height. The caller's font keeps
// the style of the last part drawn.
int drawLabelValue(QPainter &painter, QFont &font, int x, int y, int w, const QString &label, const QString &value,
                   bool singleLine)
{
    font.setWeight(QFont::Bold);
    font.setItalic(true);
    painter.setFont(font);
    const int single = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    const QRect labelRect = painter.boundingRect(QRect(x, y, w, 0), single, label);
    painter.drawText(labelRect, single, label);
    if (value.isEmpty())
        return labelRect.height();

    font.setWeight(QFont::Normal);
    font.setItalic(false);
    painter.setFont(font);
    const int left = labelRect.right() + 3;
    const int right = x + w - 2;
    if (singleLine) {
        painter.drawText(QRect(QPoint(left, labelRect.top()), QPoint(right, labelRect.bottom())), single, value);
        return labelRect.height();
    }
    const int wrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRect valueRect = painter.boundingRect(QRect(left, y, right - left + 1, 0), wrap, value);
    painter.drawText(valueRect, wrap, value);
    return valueRect.height();
}
