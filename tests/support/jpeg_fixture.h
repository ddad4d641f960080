#pragma once

// A small whole JPEG, as a camera or an editor would write one (the server checks the structure
// of an upload, so a few magic bytes are not enough).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace brivana::test {

inline QByteArray wholeJpeg()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return data;
}

} // namespace brivana::test
