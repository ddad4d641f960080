#pragma once

// The profile photo made ready on the device before its upload: upright, the centre square,
// at most 600 × 600 pixels, JPEG at quality 85.

#include <QByteArray>
#include <QString>

#include <optional>

namespace brivana {

// Larger picked files are refused before they are read.
inline constexpr qint64 kMaxAvatarFileBytes = 20 * 1024 * 1024;
inline constexpr int kAvatarSide = 600;
inline constexpr int kAvatarQuality = 85;

namespace detail {
// None when the bytes do not decode as an image.
std::optional<QByteArray> comprimirAvatar(const QByteArray &bytes);
} // namespace detail

} // namespace brivana
