#pragma once

// Opacities a colour is laid at (AppTheme::withOpacity), named by what they do. Tints are a
// colour's light ground under its own glyph or text; edges are its lines.

#include <QtGlobal>

namespace brivana::AppOpacity {

inline constexpr qreal clear = 0;    // the clear end of a fade, in the colour's own hue
inline constexpr qreal decor = 0.05; // a decoration barely showing on the page: a glow, a watermark

// The foreground laid over a surface under the pointer.
inline constexpr qreal hover = 0.04; // a hovered field or card
inline constexpr qreal press = 0.06; // a pressed or hovered row; a neutral pill's ground

inline constexpr qreal tintFaint = 0.10; // a selected or hovered choice; a notice or error box
inline constexpr qreal tintDisc =
    0.12; // the disc or tile behind initials or an icon; a colour badge
inline constexpr qreal tintIcon = 0.14;   // an icon's round ground; a highlighted item; a role pill
inline constexpr qreal tintBadge = 0.15;  // a status badge or pill
inline constexpr qreal tintChosen = 0.16; // a chosen option or chip; the graduate pill; an avatar
inline constexpr qreal tintChecked = 0.18; // a checked filter chip; a photo-kind badge

inline constexpr qreal edgeSoft = 0.35; // a resting gold edge; a slider's track; an error box
inline constexpr qreal edge = 0.40;     // a card's or a disc's gold border
inline constexpr qreal edgeChip =
    0.45;                          // a filter chip's or a notice's border; a sheen; a faint icon
inline constexpr qreal ring = 0.5; // the ring round a photo, avatar or initials; a gold pill's
inline constexpr qreal edgeChosen =
    0.55; // a chosen option's border; a hovered card; an error panel
inline constexpr qreal edgeStrong =
    0.7; // a hovered or checked card's border; an avatar's outer ring

inline constexpr qreal textDisabled = 0.38; // a disabled control's text
inline constexpr qreal textFaint = 0.7;     // muted text dimmed further: captions, the version

} // namespace brivana::AppOpacity
