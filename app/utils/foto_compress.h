#pragma once

// Preparing a photo for upload: decoded, turned upright by its EXIF orientation, at most 1600
// pixels wide, and written as JPEG at quality 82. Bytes that do not decode come back unchanged.

#include <QByteArray>

namespace brivana {

inline constexpr int kFotoMaxWidth = 1600;
inline constexpr int kFotoJpegQuality = 82;

QByteArray compressImage(const QByteArray &bytes);

} // namespace brivana
