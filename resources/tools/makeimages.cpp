// Draws every picture of the program with QPainter, in one consistent style: soft vertical
// gradients, a darker outline of the same hue, a small shadow, and one blue/orange/green palette.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Each hue comes in three shades: light for the top of a gradient, base for its bottom, and dark
// for the outline.
const QColor blueLight(0x8F, 0xC3, 0xF5), blue(0x2F, 0x80, 0xD0), blueDark(0x1B, 0x4F, 0x8F);
const QColor orangeLight(0xFD, 0xD8, 0x8A), orange(0xF0, 0x9A, 0x1C), orangeDark(0xA6, 0x63, 0x09);
const QColor greenLight(0xB5, 0xE0, 0x7A), green(0x6A, 0xB0, 0x2E), greenDark(0x3B, 0x6E, 0x14);
const QColor slateLight(0x6B, 0x7C, 0x8C), slate(0x37, 0x47, 0x4F), slateDark(0x1E, 0x28, 0x2E);
const QColor redLight(0xF6, 0x8A, 0x80), red(0xD9, 0x3B, 0x2E), redDark(0x8E, 0x1C, 0x12);
// paper, paperShade and line are the fill gradient and outline of drawDocument and other paper
// shapes.
const QColor paper(0xFF, 0xFF, 0xFF), paperShade(0xE4, 0xEC, 0xF5), line(0x7A, 0x8C, 0xA0);

QLinearGradient vgrad(const QRectF &r, const QColor &top, const QColor &bottom)
{
    // The gradient runs from the rectangle's top edge to its bottom edge, so it stays vertical
    // whatever the width.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

void shadow(QPainter &p, const QPainterPath &path, qreal dx = 1.2, qreal dy = 1.6)
{
    // save and restore undo the offset, pen and brush, so the caller draws the real shape over the
    // shadow in its own state.
    p.save();
    p.translate(dx, dy);
    p.setPen(Qt::NoPen);
    // Black at alpha 45 of 255 gives a light shadow that does not hide what is beneath it.
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawPath(path);
    p.restore();
}

void fillPath(QPainter &p, const QPainterPath &path, const QColor &light, const QColor &base,
              const QColor &dark, qreal penWidth, bool withShadow = true)
{
    // The shadow is painted first so the shape covers it, leaving only the offset edge visible.
    if (withShadow)
        shadow(p, path);
    // Round caps and joins keep thick outlines free of sharp corners at small sizes.
    p.setPen(QPen(dark, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The fill spans the path's bounding box, so every shape goes from light at its top to base at
    // its bottom. The pen and brush stay set afterwards, and later drawing calls reuse them.
    p.setBrush(vgrad(path.boundingRect(), light, base));
    p.drawPath(path);
}

QPainterPath roundRect(const QRectF &r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A phone standing in r: slate body with home button (iPhone) or green body (Android).
void drawPhone(QPainter &p, const QRectF &r, bool android)
{
    // Every measure below is a fraction of the body, so the same code draws an 18-pixel tree
    // picture and a 66-pixel tall phone.
    const qreal w = r.width();
    const QColor l = android ? greenLight : slateLight;
    const QColor b = android ? green : slate;
    const QColor d = android ? greenDark : slateDark;
    // Corner radius is 16% of the width. The outline is width/22 but never thinner than one pixel,
    // so it stays visible at tree size.
    fillPath(p, roundRect(r, w * 0.16), l, b, d, qMax(1.0, w / 22));
    // With r = (3, 8, 24, 44), the screen starts at x 5.88 and y 13.72 and is 18.24 by 29.92,
    // which leaves a band at the bottom for the button.
    const QRectF screen(r.left() + w * 0.12, r.top() + r.height() * 0.13, w * 0.76,
                        r.height() * 0.68);
    p.setPen(Qt::NoPen);
    p.setBrush(vgrad(screen, QColor(0xE8, 0xF3, 0xFF), QColor(0x9C, 0xC8, 0xF0)));
    p.drawRect(screen);
    // a glare across the screen
    QPainterPath glare;
    // The glare is a triangle from the screen's top-left corner to 70% along its top edge and 45%
    // down its left edge.
    glare.moveTo(screen.topLeft());
    glare.lineTo(screen.left() + screen.width() * 0.7, screen.top());
    glare.lineTo(screen.left(), screen.top() + screen.height() * 0.45);
    glare.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawPath(glare);
    p.setBrush(android ? greenLight : QColor(0xB0, 0xBC, 0xC6));
    // The green body gets a flat bar for its button, and the slate body gets a round button.
    if (android) {
        const qreal bh = r.height() * 0.035;
        // Half the bar height is the corner radius, so the bar ends are round. The height never
        // goes below one pixel.
        p.drawRoundedRect(QRectF(r.center().x() - w * 0.18, screen.bottom() + r.height() * 0.06,
                                 w * 0.36, qMax(1.0, bh)), bh / 2, bh / 2);
    } else {
        const qreal rad = qMax(0.8, w * 0.08);
        // The round button is centred halfway between the bottom of the screen and the bottom of
        // the body.
        p.drawEllipse(QPointF(r.center().x(), (screen.bottom() + r.bottom()) / 2), rad, rad);
    }
    const qreal sh = qMax(0.8, r.height() * 0.02);
    p.setBrush(android ? greenDark : QColor(0x90, 0x9C, 0xA6));
    // A narrow slot near the top of the body, 30% of its width, drawn in a darker shade.
    p.drawRoundedRect(QRectF(r.center().x() - w * 0.15, r.top() + r.height() * 0.055, w * 0.3, sh),
                      sh / 2, sh / 2);
}

// A database cylinder in r.
void drawDatabase(QPainter &p, const QRectF &r, const QColor &light = blueLight,
                  const QColor &base = blue, const QColor &dark = blueDark)
{
    // eh is the height of the ellipse that forms the top and bottom disks: 26% of r's height.
    const qreal eh = r.height() * 0.26;
    QPainterPath body;
    body.moveTo(r.left(), r.top() + eh / 2);
    body.lineTo(r.left(), r.bottom() - eh / 2);
    // The arc from 180 to 360 degrees traces the lower half of the bottom ellipse, from the left
    // side to the right.
    body.arcTo(QRectF(r.left(), r.bottom() - eh, r.width(), eh), 180, 180);
    body.lineTo(r.right(), r.top() + eh / 2);
    // The arc from 0 to 180 degrees traces the top ellipse back to the left, closing the outline
    // of the cylinder.
    body.arcTo(QRectF(r.left(), r.top(), r.width(), eh), 0, 180);
    body.closeSubpath();
    shadow(p, body);
    // A left-to-right gradient, brightest at 35% of the width, gives the body a rounded look,
    // unlike the vertical gradients elsewhere.
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, base);
    g.setColorAt(0.35, light);
    g.setColorAt(1, dark);
    const qreal pw = qMax(1.0, r.width() / 24);
    p.setPen(QPen(dark, pw));
    p.setBrush(g);
    p.drawPath(body);
    // bands between the disks
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 120), pw));
    for (int i = 1; i <= 2; ++i) {
        // The bands sit at one third and two thirds of the height between the two disk centres.
        const qreal y = r.top() + eh / 2 + (r.height() - eh) * i / 3.0;
        // drawArc takes angles in sixteenths of a degree, hence the factor 16. The arc is the
        // lower half of an ellipse, which matches the curve of the bottom disk.
        p.drawArc(QRectF(r.left() + pw, y - eh / 2, r.width() - 2 * pw, eh), 180 * 16, 180 * 16);
    }
    p.setPen(QPen(dark, pw));
    p.setBrush(vgrad(QRectF(r.left(), r.top(), r.width(), eh), QColor(0xF2, 0xF8, 0xFF), light));
    // The top disk is drawn last so it covers the top end of the body.
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), eh));
}

// A person's head and shoulders in r.
void drawPerson(QPainter &p, const QRectF &r, const QColor &light = blueLight,
                const QColor &base = blue, const QColor &dark = blueDark)
{
    const qreal w = r.width();
    QPainterPath body;
    // The rectangle's centre is at top + 0.52h + 0.48h, which is exactly r.bottom, so the arc's
    // ends lie on the bottom edge and the shoulders form a half ellipse standing on it.
    const QRectF shoulders(r.left(), r.top() + r.height() * 0.52, w, r.height() * 0.96);
    body.moveTo(shoulders.left(), r.bottom());
    // A negative sweep from 180 degrees runs over the top of the ellipse, from the left end to the
    // right end.
    body.arcTo(shoulders, 180, -180);
    body.lineTo(shoulders.right(), r.bottom());
    body.closeSubpath();
    const qreal pw = qMax(1.0, w / 22);
    fillPath(p, body, light, base, dark, pw);
    QPainterPath head;
    const qreal hr = w * 0.24;
    // The head's radius is 24% of the width. Its centre is one radius plus the pen width below the
    // top, so the outline stays inside r.
    head.addEllipse(QPointF(r.center().x(), r.top() + hr + pw), hr, hr);
    // The head is drawn after the body so it overlaps the shoulders.
    fillPath(p, head, light, base, dark, pw);
}

// A bold arrow from a to b, filled.
void drawArrow(QPainter &p, QPointF a, QPointF b, qreal width, const QColor &light,
               const QColor &base, const QColor &dark)
{
    const qreal len = std::hypot(b.x() - a.x(), b.y() - a.y());
    // atan2 gives the direction of b from a in radians; rotate below expects degrees.
    const qreal angle = std::atan2(b.y() - a.y(), b.x() - a.x()) * 180 / M_PI;
    // The head is 1.9 times the shaft width and reaches 1.15 widths either side of the axis. For
    // width 9, that gives a 17.1-pixel head spanning 20.7 pixels.
    const qreal head = width * 1.9;
    QPainterPath path;
    // The outline is built along the positive x axis from the origin and then placed by translate
    // and rotate. For a = (16, 38) and b = (52, 38), the length is 36, which leaves a shaft of
    // 18.9.
    path.moveTo(0, -width / 2);
    path.lineTo(len - head, -width / 2);
    path.lineTo(len - head, -width * 1.15);
    path.lineTo(len, 0);
    path.lineTo(len - head, width * 1.15);
    path.lineTo(len - head, width / 2);
    path.lineTo(0, width / 2);
    path.closeSubpath();
    p.save();
    p.translate(a);
    p.rotate(angle);
    // The shadow is drawn after the rotation, so its offset turns with the arrow and always falls
    // to the arrow's own side.
    shadow(p, path, 0.8, 1.2);
    p.setPen(QPen(dark, qMax(1.0, width / 6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // This gradient runs across the arrow in its local frame, so it stays across the shaft after
    // rotation; vgrad is not used because it would follow the screen's vertical.
    QLinearGradient g(0, -width, 0, width);
    g.setColorAt(0, light);
    g.setColorAt(1, base);
    p.setBrush(g);
    p.drawPath(path);
    p.restore();
}

void drawOrangeArrow(QPainter &p, QPointF a, QPointF b, qreal width)
{
    drawArrow(p, a, b, width, orangeLight, orange, orangeDark);
}

// A sheet of paper with a folded corner and text lines.
void drawDocument(QPainter &p, const QRectF &r)
{
    // The folded corner's size is 30% of the width, and the first text line starts below it.
    const qreal fold = r.width() * 0.3;
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    fillPath(p, sheet, paper, paperShade, line, qMax(1.0, r.width() / 24));
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(0xC9, 0xD6, 0xE4));
    // The corner uses the outline pen that fillPath left set, so it shares the sheet's edge.
    p.drawPath(corner);
    p.setPen(QPen(QColor(0xA8, 0xB8, 0xCA), qMax(1.0, r.height() / 28)));
    for (int i = 0; i < 4; ++i) {
        // Lines are 14% of the height apart. The loop stops once a line would fall within 8% of
        // the bottom, so short sheets get fewer than four lines.
        const qreal y = r.top() + fold + r.height() * 0.12 + i * r.height() * 0.14;
        if (y > r.bottom() - r.height() * 0.08)
            break;
        p.drawLine(QPointF(r.left() + r.width() * 0.18, y),
                   QPointF(r.right() - r.width() * (i == 3 ? 0.4 : 0.18), y));
    }
}

void drawPlusBadge(QPainter &p, QPointF c, qreal radius, bool minus = false)
{
    QPainterPath disc;
    disc.addEllipse(c, radius, radius);
    if (minus)
        fillPath(p, disc, redLight, red, redDark, qMax(1.0, radius / 8));
    else
        fillPath(p, disc, greenLight, green, greenDark, qMax(1.0, radius / 8));
    // The bar is 0.38 radius thick and reaches half a radius either side of the centre, with round
    // ends.
    p.setPen(QPen(Qt::white, radius * 0.38, Qt::SolidLine, Qt::RoundCap));
    const qreal a = radius * 0.5;
    p.drawLine(QPointF(c.x() - a, c.y()), QPointF(c.x() + a, c.y()));
    // A minus badge gets only the horizontal bar and is red; a plus badge gets both bars and is
    // green.
    if (!minus)
        p.drawLine(QPointF(c.x(), c.y() - a), QPointF(c.x(), c.y() + a));
}

using Draw = std::function<void(QPainter &)>;

bool save(const QString &dir, const QString &name, QSize size, const Draw &draw,
          const QColor &background = Qt::transparent, const char *format = "PNG")
{
    // The image is cleared to the background before painting. The default is transparent for PNG;
    // JPEG callers pass white, because JPEG has no alpha.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    {
        // The painter lives in its own block, so painting is finished before the image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        draw(p);
    }
    const QString path = QDir(dir).filePath(name);
    // JPEG is written at quality 90. For other formats, -1 keeps Qt's default.
    if (!image.save(path, format, format == QByteArrayLiteral("JPEG") ? 90 : -1)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QFont font(qreal pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // Qt font pixel sizes are whole numbers, so fractional sizes are truncated.
    f.setPixelSize(int(pixels));
    f.setBold(bold);
    return f;
}

// A toggle switch, on or off.
void drawSwitch(QPainter &p, const QRectF &r, bool on)
{
    p.setPen(QPen(on ? greenDark : QColor(0xB0, 0xB8, 0xC0), 1));
    p.setBrush(on ? green : QColor(0xE6, 0xEA, 0xEE));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The knob's diameter is the track height minus 2, inset by one pixel. It sits at the right
    // end when the switch is on and at the left end when it is off.
    const qreal d = r.height() - 2;
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0x9A, 0xA4, 0xAE), 1));
    p.drawEllipse(QRectF(on ? r.right() - d - 1 : r.left() + 1, r.top() + 1, d, d));
}

} // namespace

int main(int argc, char **argv)
{
    // A QGuiApplication must exist before fonts can be used to draw text into the images.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeimages <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // mkpath creates the output folder and any missing parents, and succeeds if the folder already
    // exists.
    QDir().mkpath(out);
    // Every save runs even after one fails; ok collects any failure, and the exit status becomes
    // 1.
    bool ok = true;
    const QSize big(64, 64);

    // Tool-bar and menu pictures (shown at 58 and 16 pixels).
    ok &= save(out, "a2i.png", big, [](QPainter &p) {
        drawPhone(p, QRectF(3, 8, 24, 44), true);
        drawPhone(p, QRectF(37, 14, 24, 44), false);
        // The arrow is drawn last so it lies over both phones.
        drawOrangeArrow(p, QPointF(16, 38), QPointF(52, 38), 9);
    });
    ok &= save(out, "i2i.png", big, [](QPainter &p) {
        drawPhone(p, QRectF(3, 8, 24, 44), false);
        drawPhone(p, QRectF(37, 14, 24, 44), false);
        drawOrangeArrow(p, QPointF(16, 38), QPointF(52, 38), 9);
    });
    ok &= save(out, "db2i.png", big, [](QPainter &p) {
        drawDatabase(p, QRectF(3, 12, 26, 36));
        drawPhone(p, QRectF(37, 14, 24, 44), false);
        drawOrangeArrow(p, QPointF(16, 40), QPointF(52, 40), 9);
    });
    ok &= save(out, "backup.png", big, [](QPainter &p) {
        drawPhone(p, QRectF(4, 6, 24, 44), false);
        drawDatabase(p, QRectF(34, 24, 27, 36));
        drawArrow(p, QPointF(18, 30), QPointF(52, 30), 9, greenLight, green, greenDark);
    });
    ok &= save(out, "export.png", big, [](QPainter &p) {
        drawDocument(p, QRectF(8, 5, 38, 52));
        drawOrangeArrow(p, QPointF(22, 40), QPointF(60, 40), 10);
    });
    ok &= save(out, "import.png", big, [](QPainter &p) {
        drawDocument(p, QRectF(18, 5, 38, 52));
        drawArrow(p, QPointF(2, 40), QPointF(40, 40), 10, greenLight, green, greenDark);
    });
    ok &= save(out, "from_itunes.png", big, [](QPainter &p) {
        QPainterPath disc;
        disc.addEllipse(QPointF(26, 26), 22, 22);
        QRadialGradient g(QPointF(20, 18), 30);
        g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        g.setColorAt(1, QColor(0xD6, 0xE4, 0xF4));
        // The disc's shadow is drawn by hand here, because the disc uses a radial gradient, which
        // fillPath's vertical one would replace.
        shadow(p, disc);
        p.setPen(QPen(blue, 2.5));
        p.setBrush(g);
        p.drawPath(disc);
        // a double note
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawEllipse(QPointF(18, 34), 5.5, 4.5);
        p.drawEllipse(QPointF(33, 31), 5.5, 4.5);
        // The two stems rise from the right side of the note heads, and the beam joins their tops,
        // sloping up to the right.
        p.drawRect(QRectF(21.5, 13, 3, 21));
        p.drawRect(QRectF(36.5, 10, 3, 21));
        QPainterPath beam;
        beam.moveTo(21.5, 13);
        beam.lineTo(39.5, 10);
        beam.lineTo(39.5, 16);
        beam.lineTo(21.5, 19);
        beam.closeSubpath();
        p.drawPath(beam);
        drawArrow(p, QPointF(30, 52), QPointF(62, 52), 9, greenLight, green, greenDark);
    });
    ok &= save(out, "print.png", big, [](QPainter &p) {
        drawDocument(p, QRectF(17, 3, 30, 24));
        fillPath(p, roundRect(QRectF(5, 22, 54, 26), 5), slateLight, slate, slateDark, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(greenLight);
        p.drawEllipse(QPointF(50, 30), 2.5, 2.5);
        // This local path is the sheet coming out of the printer. It is drawn after the printer
        // body so it covers the body's lower edge.
        QPainterPath out;
        out.addRect(QRectF(15, 40, 34, 20));
        fillPath(p, out, paper, paperShade, line, 2);
        p.setPen(QPen(QColor(0xA8, 0xB8, 0xCA), 2));
        p.drawLine(QPointF(20, 48), QPointF(44, 48));
        p.drawLine(QPointF(20, 54), QPointF(38, 54));
    });
    ok &= save(out, "new_ct.png", big, [](QPainter &p) {
        drawPerson(p, QRectF(4, 6, 42, 52));
        // The badge overlaps the person's lower right and is drawn second so it stays on top.
        drawPlusBadge(p, QPointF(48, 46), 13);
    });
    ok &= save(out, "del.png", big, [](QPainter &p) {
        drawPerson(p, QRectF(4, 6, 42, 52));
        QPainterPath disc;
        disc.addEllipse(QPointF(48, 46), 13, 13);
        fillPath(p, disc, redLight, red, redDark, 1.6);
        p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap));
        // Two white strokes crossing at the badge centre (48, 46) form the cross.
        p.drawLine(QPointF(43, 41), QPointF(53, 51));
        p.drawLine(QPointF(53, 41), QPointF(43, 51));
    });
    ok &= save(out, "edit.png", big, [](QPainter &p) {
        drawDocument(p, QRectF(6, 4, 38, 52));
        p.save();
        // The pencil is built upright around the origin, then moved to (40, 30) and turned 45
        // degrees. Its body spans y -24 to 12, its tip 12 to 24, and its eraser -30 to -24.
        p.translate(40, 30);
        p.rotate(45);
        QPainterPath pencil;
        pencil.addRect(QRectF(-5, -24, 10, 36));
        fillPath(p, pencil, orangeLight, orange, orangeDark, 1.6);
        QPainterPath tip;
        tip.moveTo(-5, 12);
        tip.lineTo(5, 12);
        tip.lineTo(0, 24);
        tip.closeSubpath();
        p.setPen(QPen(orangeDark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0xF5, 0xDE, 0xB3));
        p.drawPath(tip);
        p.setPen(Qt::NoPen);
        p.setBrush(slateDark);
        // The small dark triangle marks the point at the very end of the tip.
        p.drawPolygon(QPolygonF({QPointF(-1.8, 19.7), QPointF(1.8, 19.7), QPointF(0, 24)}));
        p.setBrush(redLight);
        p.setPen(QPen(redDark, 1.6));
        p.drawRect(QRectF(-5, -30, 10, 6));
        // restore undoes the translation and rotation; nothing is drawn after it in this image.
        p.restore();
    });
    ok &= save(out, "group.png", QSize(18, 18), [](QPainter &p) {
        drawPerson(p, QRectF(8, 2, 9, 13), greenLight, green, greenDark);
        // The green figure is drawn first so the blue one in front overlaps it.
        drawPerson(p, QRectF(1.5, 4, 10, 13.5));
    });
    ok &= save(out, "open_db_folder.png", big, [](QPainter &p) {
        QPainterPath back;
        back.moveTo(4, 14);
        back.lineTo(22, 14);
        back.lineTo(27, 19);
        back.lineTo(58, 19);
        back.lineTo(58, 54);
        back.lineTo(4, 54);
        back.closeSubpath();
        fillPath(p, back, QColor(0xF8, 0xD7, 0x75), QColor(0xE0, 0xA8, 0x2E), orangeDark, 2);
        // The database is drawn between the back and the front of the folder, so it looks as if it
        // sits inside.
        drawDatabase(p, QRectF(22, 6, 22, 30));
        QPainterPath front;
        front.moveTo(4, 54);
        front.lineTo(10, 28);
        front.lineTo(62, 28);
        front.lineTo(58, 54);
        front.closeSubpath();
        // The front flap has no shadow, which would darken the database behind it.
        fillPath(p, front, QColor(0xFF, 0xE9, 0xA8), QColor(0xF2, 0xC0, 0x4C), orangeDark, 2, false);
    });
    ok &= save(out, "exit.png", big, [](QPainter &p) {
        fillPath(p, roundRect(QRectF(8, 6, 30, 52), 3), QColor(0xC8, 0x9A, 0x6A),
                 QColor(0x8B, 0x5A, 0x2B), QColor(0x5A, 0x36, 0x14), 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3A, 0x22, 0x0C));
        p.drawRect(QRectF(14, 12, 18, 40));
        p.setBrush(orangeLight);
        p.drawEllipse(QPointF(31, 33), 2.5, 2.5);
        // The arrow starts at the door's knob and points out past the right edge of the frame.
        drawArrow(p, QPointF(28, 32), QPointF(62, 32), 10, redLight, red, redDark);
    });
    ok &= save(out, "help.png", big, [](QPainter &p) {
        QPainterPath disc;
        disc.addEllipse(QPointF(32, 32), 27, 27);
        fillPath(p, disc, blueLight, blue, blueDark, 2.5);
        p.setPen(Qt::white);
        p.setFont(font(40, true));
        // The text rectangle is centred on the disc, so AlignCenter puts the mark in the middle of
        // the disc.
        p.drawText(QRectF(5, 4, 54, 56), Qt::AlignCenter, QStringLiteral("?"));
    });
    ok &= save(out, "unmount.png", big, [](QPainter &p) {
        QPainterPath tri;
        tri.moveTo(32, 8);
        tri.lineTo(56, 36);
        tri.lineTo(8, 36);
        tri.closeSubpath();
        fillPath(p, tri, blueLight, blue, blueDark, 2.5);
        fillPath(p, roundRect(QRectF(8, 44, 48, 11), 2), blueLight, blue, blueDark, 2.5);
    });

    // Smaller buttons.
    ok &= save(out, "search.png", QSize(32, 32), [](QPainter &p) {
        QPainterPath handle;
        handle.moveTo(18, 21);
        handle.lineTo(21, 18);
        handle.lineTo(30, 27);
        handle.lineTo(27, 30);
        handle.closeSubpath();
        // The handle is drawn first so the ring covers its inner end.
        fillPath(p, handle, slateLight, slate, slateDark, 1.5);
        QPainterPath ring;
        ring.addEllipse(QPointF(13, 13), 10.5, 10.5);
        // With the default odd-even fill of QPainterPath, the inner ellipse becomes a hole, so
        // only the ring is filled.
        ring.addEllipse(QPointF(13, 13), 7, 7);
        fillPath(p, ring, blueLight, blue, blueDark, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xDF, 0xEE, 0xFC, 200));
        // The glass is filled separately, partly transparent, inside the ring's hole.
        p.drawEllipse(QPointF(13, 13), 7, 7);
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawEllipse(QPointF(10.5, 10.5), 2.2, 2.2);
    });
    ok &= save(out, "add.png", QSize(16, 16), [](QPainter &p) {
        drawPlusBadge(p, QPointF(7.6, 7.6), 6.8);
    });
    ok &= save(out, "remove.png", QSize(16, 16), [](QPainter &p) {
        drawPlusBadge(p, QPointF(7.6, 7.6), 6.8, true);
    });
    ok &= save(out, "drop-arrow.png", QSize(10, 6), [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(slateDark);
        // The triangle is inset by half a pixel so the antialiased edges stay inside the 10 by 6
        // image.
        p.drawPolygon(QPolygonF({QPointF(0.5, 0.5), QPointF(9.5, 0.5), QPointF(5, 5.5)}));
    });

    // Tree pictures, drawn at the width the tree shows them (18 pixels).
    const QSize tree(18, 18);
    ok &= save(out, "icon_devices.png", tree, [](QPainter &p) {
        drawPhone(p, QRectF(1, 1, 9, 15), true);
        drawPhone(p, QRectF(8, 2.5, 9, 15), false);
    });
    ok &= save(out, "icon_iPhone.png", tree, [](QPainter &p) {
        drawPhone(p, QRectF(4, 0.5, 10, 17), false);
    });
    ok &= save(out, "icon_android.png", tree, [](QPainter &p) {
        drawPhone(p, QRectF(4, 0.5, 10, 17), true);
    });
    ok &= save(out, "icon_database.png", tree, [](QPainter &p) {
        drawDatabase(p, QRectF(3, 1, 12, 16));
    });
    ok &= save(out, "icon_databases.png", tree, [](QPainter &p) {
        // The green cylinder is drawn first and partly hidden by the blue one in front.
        drawDatabase(p, QRectF(1, 1, 10, 13), greenLight, green, greenDark);
        drawDatabase(p, QRectF(7, 4, 10, 13));
    });

    // The contact placeholder picture.
    ok &= save(out, "empty_contact.png", QSize(128, 128), [](QPainter &p) {
        p.setPen(QPen(QColor(0xB8, 0xC6, 0xD6), 2));
        p.setBrush(vgrad(QRectF(0, 0, 128, 128), QColor(0xF4, 0xF8, 0xFD), QColor(0xDD, 0xE7, 0xF2)));
        p.drawRoundedRect(QRectF(1, 1, 126, 126), 10, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xA9, 0xBB, 0xCF));
        p.drawEllipse(QPointF(64, 48), 24, 24);
        QPainterPath body;
        body.moveTo(18, 127);
        // The half ellipse stands on y 128, the image's bottom edge, and its top reaches y 78.
        // Anything below the image is clipped.
        body.arcTo(QRectF(18, 78, 92, 100), 180, -180);
        body.lineTo(110, 127);
        body.closeSubpath();
        p.drawPath(body);
    });

    // Backgrounds: a soft band at the top of the main window and of every small window.
    ok &= save(out, "main-bg.png", QSize(2560, 110), [](QPainter &p) {
        // These backgrounds are painted edge to edge on white, so they come out fully opaque.
        QLinearGradient g(0, 0, 0, 110);
        g.setColorAt(0, QColor(0xD6, 0xE8, 0xFB));
        g.setColorAt(0.55, QColor(0xEC, 0xF4, 0xFD));
        g.setColorAt(1, QColor(0xFF, 0xFF, 0xFF));
        p.fillRect(QRect(0, 0, 2560, 110), g);
    }, Qt::white);
    ok &= save(out, "subwin-bg.png", QSize(1200, 60), [](QPainter &p) {
        QLinearGradient g(0, 0, 0, 60);
        g.setColorAt(0, QColor(0xDD, 0xEC, 0xFC));
        g.setColorAt(1, QColor(0xFF, 0xFF, 0xFF));
        p.fillRect(QRect(0, 0, 1200, 60), g);
    }, Qt::white);

    // The program's own picture (About box).
    ok &= save(out, "main_icon.png", QSize(128, 128), [](QPainter &p) {
        QPainterPath tile = roundRect(QRectF(4, 4, 118, 118), 24);
        // The tile's shadow is offset further than the default because the image is larger.
        shadow(p, tile, 2, 3);
        p.setPen(QPen(blueDark, 3));
        p.setBrush(vgrad(QRectF(4, 4, 118, 118), QColor(0x5F, 0xA8, 0xEE), blueDark));
        p.drawPath(tile);
        drawPhone(p, QRectF(18, 22, 36, 66), true);
        drawPhone(p, QRectF(72, 36, 36, 66), false);
        drawOrangeArrow(p, QPointF(38, 96), QPointF(88, 96), 13);
        // The person is drawn last, in white to light blue, so it stands out against the left
        // phone it overlaps.
        drawPerson(p, QRectF(24, 38, 24, 30), QColor(0xFF, 0xFF, 0xFF), blueLight, blueDark);
    });

    // Pictures of the connection tips: where contact sync is switched off on the phone, and
    // where contacts are chosen for syncing on the computer.
    ok &= save(out, "iphone_setting1.jpg", QSize(320, 220), [](QPainter &p) {
        p.fillRect(QRect(0, 0, 320, 220), QColor(0xEF, 0xEF, 0xF4));
        p.fillRect(QRect(0, 0, 320, 36), QColor(0xF7, 0xF7, 0xF9));
        p.setPen(QColor(0xC8, 0xC7, 0xCC));
        p.drawLine(0, 36, 320, 36);
        p.setPen(QColor(0x1A, 0x1A, 0x1A));
        p.setFont(font(15, true));
        p.drawText(QRect(0, 0, 320, 36), Qt::AlignCenter, QStringLiteral("Accounts"));
        p.setPen(blue);
        p.setFont(font(14));
        p.drawText(QRect(10, 0, 100, 36), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("< Settings"));
        // Four settings rows. The second one is in bold and its switch is off, which makes it the
        // row the red outline points to.
        const char *rows[] = {"Mail", "Contacts", "Calendars", "Notes"};
        const bool on[] = {true, false, true, true};
        for (int i = 0; i < 4; ++i) {
            // Rows are 40 pixels tall and start at y 56, so the second row spans y 96 to 136.
            const QRect row(0, 56 + i * 40, 320, 40);
            p.fillRect(row, Qt::white);
            p.setPen(QColor(0xDD, 0xDD, 0xE2));
            p.drawLine(16, row.bottom(), 320, row.bottom());
            p.setPen(QColor(0x1A, 0x1A, 0x1A));
            p.setFont(font(15, i == 1));
            p.drawText(row.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromLatin1(rows[i]));
            // The switch is 50 by 24, inset 8 pixels from the row's top; in the second row it
            // spans x 250 to 300 and y 104 to 128.
            drawSwitch(p, QRectF(250, row.top() + 8, 50, 24), on[i]);
        }
        // mark the switch to turn off
        p.setPen(QPen(red, 3));
        p.setBrush(Qt::NoBrush);
        // This outline, x 242 to 308 and y 98 to 134, encloses the second row's switch with a
        // margin of a few pixels.
        p.drawRoundedRect(QRectF(242, 98, 66, 36), 8, 8);
    }, Qt::white, "JPEG");
    ok &= save(out, "iTunes_setting1.jpg", QSize(360, 200), [](QPainter &p) {
        p.fillRect(QRect(0, 0, 360, 200), QColor(0xF2, 0xF2, 0xF2));
        p.fillRect(QRect(0, 0, 360, 34), vgrad(QRectF(0, 0, 360, 34), QColor(0xE8, 0xE8, 0xE8),
                                              QColor(0xC8, 0xC8, 0xC8)));
        const char *tabs[] = {"Summary", "Info", "Apps", "Music"};
        p.setFont(font(13));
        for (int i = 0; i < 4; ++i) {
            // Tabs are 84 pixels apart. The second one is drawn as the selected tab, with a white,
            // outlined background.
            const QRect tab(12 + i * 84, 6, 78, 24);
            if (i == 1) {
                p.setPen(QColor(0x80, 0x80, 0x80));
                p.setBrush(Qt::white);
                p.drawRoundedRect(tab, 4, 4);
            }
            p.setPen(QColor(0x20, 0x20, 0x20));
            p.drawText(tab, Qt::AlignCenter, QString::fromLatin1(tabs[i]));
        }
        p.setPen(QColor(0xB0, 0xB0, 0xB0));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRect(14, 48, 332, 136), 6, 6);
        // the unticked box
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
        p.setBrush(Qt::white);
        // An empty box, which shows the option as not ticked.
        p.drawRoundedRect(QRectF(30, 66, 16, 16), 3, 3);
        p.setPen(QColor(0x10, 0x10, 0x10));
        p.setFont(font(15, true));
        p.drawText(QRect(56, 60, 260, 28), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Sync Contacts"));
        p.setFont(font(13));
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.drawText(QRect(56, 94, 280, 22), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("All contacts"));
        p.drawText(QRect(56, 118, 280, 22), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Selected groups"));
        p.setPen(QPen(red, 3));
        p.setBrush(Qt::NoBrush);
        // The red outline, x 22 to 212 and y 58 to 90, surrounds the empty box and its label.
        p.drawRoundedRect(QRectF(22, 58, 190, 32), 8, 8);
    }, Qt::white, "JPEG");

    // Any failed save gives exit status 1, and wrong arguments give 2.
    return ok ? 0 : 1;
}
