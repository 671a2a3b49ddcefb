#pragma once

#include <QImage>

#include <algorithm>
#include <vector>

// How dark the darkest ink of a picture is, drawn over white: the luminance (0 to 255) below
// which the darkest twentieth of its painted pixels lie. The program's pictures have dark
// outlines (well under 128); a disabled form must have none, so that it reads as unavailable.
inline int darkestInk(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<int> ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha > 0)
                ink.push_back((qGray(line[x]) * alpha + 255 * (255 - alpha)) / 255);
        }
    }
    if (ink.empty())
        return 255;
    std::nth_element(ink.begin(), ink.begin() + ink.size() / 20, ink.end());
    return ink[ink.size() / 20];
}
