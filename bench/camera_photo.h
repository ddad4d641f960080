#pragma once

// A camera-like JPEG made on the spot: a scene of gradients and shapes with fine texture and
// sensor noise on every pixel, saved at a camera's quality, so it weighs and decodes like a
// real photo of that size (about 3.5–4 MB at 4000×3000) rather than a smooth synthetic one.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <cstdint>

namespace brivana::bench {

inline QByteArray cameraLikePhoto(int width, int height, int seed, int quality = 92)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor::fromHsv((seed * 70) % 360, 120, 210));
    g.setColorAt(1, QColor::fromHsv((seed * 70 + 120) % 360, 150, 80));
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 60; ++i) {
        p.setPen(QPen(QColor::fromHsv((i * 53 + seed) % 360, 90, 120), 3));
        p.setBrush(QColor::fromHsv((i * 37 + seed) % 360, 110, 60 + (i * 29) % 180));
        p.drawEllipse(QPoint((i * 997) % width, (i * 613) % height), width / (8 + i % 9),
                      height / (9 + i % 7));
    }
    p.end();
    // Texture (fabric, hair, skin pores) and sensor noise: what makes a camera's JPEG heavy.
    std::uint32_t state = 2463534242u + std::uint32_t(seed) * 7919u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = next();
            const int texture =
                int(18 * std::sin(x * 0.9 + std::sin(y * 0.31) * 3) * std::cos(y * 0.7 + x * 0.05));
            const auto channel = [&](int v, int shift) {
                const int noise = int((r >> shift) & 15) - 8;
                return std::clamp(v + texture + noise, 0, 255);
            };
            const QRgb c = line[x];
            line[x] = qRgb(channel(qRed(c), 0), channel(qGreen(c), 5), channel(qBlue(c), 10));
        }
    }
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG", quality);
    return out;
}

} // namespace brivana::bench
