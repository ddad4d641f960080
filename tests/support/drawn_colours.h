#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace brivana::test {

// True when some pixel of `img` is within `tolerance` (the sum of the channel differences) of
// `colour`: the colour was drawn there.
inline bool drawsNear(const QImage &img, const QColor &colour, int tolerance = 12)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                    std::abs(p.blue() - colour.blue()) <
                tolerance)
                return true;
        }
    return false;
}

} // namespace brivana::test
