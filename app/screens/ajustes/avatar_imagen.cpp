/*
 * Turns picked image bytes into an upright, square, size-limited JPEG, or returns none when
 * decoding or encoding fails.
 */
#include "screens/ajustes/avatar_imagen.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace brivana::detail {

std::optional<QByteArray> comprimirAvatar(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    // The format is recognised from the content; the EXIF orientation is applied to the pixels.
    QImageReader reader(&in);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;

    const int side = std::min(image.width(), image.height());
    // Cuts equal strips from the longer side: 1600 × 900 gives side 900 and starts at x = 350, y =
    // 0, then shrinks to 600. A 400-pixel square is never enlarged.
    QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (side > kAvatarSide)
        square =
            square.scaled(kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kAvatarQuality);
    // JPEG has no transparency, so the alpha channel is dropped here.
    if (!writer.write(square.convertToFormat(QImage::Format_RGB32)))
        return std::nullopt;
    return out;
}

} // namespace brivana::detail
