/*
 * Builds action icons whose disabled state uses a pale, faded copy of the picture.
 */
#include "ActionIcon.h"

#include <QPixmap>

QImage disabledForm(const QImage &picture)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Maps grey 0..255 onto 170..255, so black becomes 170 and mid-grey 128 becomes 212;
            // alpha is scaled by 11/20, so an opaque 255 becomes 140.
            const int grey = 170 + qGray(line[x]) * 85 / 255;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 11 / 20);
        }
    }
    return image;
}

QIcon actionIcon(const QString &path)
{
    const QPixmap picture(path);
    QIcon icon(picture);
    if (!picture.isNull())
        icon.addPixmap(QPixmap::fromImage(disabledForm(picture.toImage())), QIcon::Disabled);
    return icon;
}
