#include "utils/foto_compress.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace brivana {

QByteArray compressImage(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!reader.canRead() || !stored.isValid())
        return bytes;
    // The size as shown, once the orientation is applied.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? stored.transposed() : stored;
    if (shown.width() > kFotoMaxWidth) {
        // Decoded straight at the final size: a very large photo never needs the memory of its
        // full resolution (which the reader's allocation limit would refuse).
        const int h = std::max(
            1, int(qRound64(qint64(shown.height()) * kFotoMaxWidth / double(shown.width()))));
        const QSize target(kFotoMaxWidth, h);
        reader.setScaledSize(turned ? target.transposed() : target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return bytes;
    if (image.width() > kFotoMaxWidth)
        image = image.scaledToWidth(kFotoMaxWidth, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kFotoJpegQuality);
    if (!writer.write(image))
        return bytes;
    return out;
}

} // namespace brivana
