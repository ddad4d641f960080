#pragma once

// The pieces list cards are drawn from, shared by the card widgets and the painting
// delegates of the list grids: pills, a row of tags that fits its width, the card's hover
// and selection decoration, and the thumbnail's fallback tile.

#include "theme/app_theme.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QPixmap;

namespace brivana {

// Sizes of the list cards, in logical pixels.
namespace CardMetrics {
inline constexpr int pillHeight = 18;
inline constexpr int pillFontSize = 10;
inline constexpr int pillIconSize = 11;
inline constexpr int tagSpacing = 4;
// Narrower than this, a cut tag is hidden instead.
inline constexpr int tagMinCut = 44;
inline constexpr int thumbSize = 80;
inline constexpr int thumbRadius = 12;
inline constexpr int thumbImageInset = 4;
inline constexpr int thumbImageRadius = 8;
inline constexpr int initialsSize = 22;
inline constexpr int fallbackIconSize = 36;
inline constexpr int hoverMs = 120;
inline constexpr int fadeInMs = 150;
inline constexpr int longPressMs = 500;
inline constexpr int inset = 10;
inline constexpr int nameFontSize = 14;
inline constexpr int contactFontSize = 12;
inline constexpr int contactIconSize = 14;
inline constexpr int checkSize = 18;
inline constexpr int menuButtonSize = 40;
inline constexpr int menuIconSize = 20;
} // namespace CardMetrics

// A compact check box drawn in a card: gold with a tick when checked.
void paintCheck(QPainter &p, const QRectF &r, bool checked, const Palette &pal);
// A keyboard focus ring around a card.
void paintFocusRing(QPainter &p, const QRectF &cell, const Palette &pal);

// A fully rounded pill: an optional icon and short upper-case text.
struct PillStyle {
    QColor fg;
    QColor bg;
    QColor border; // invalid: none
    QIcon icon;
};

// QFontMetrics::horizontalAdvance, kept for the texts that come back with every repaint.
int textWidth(const QFont &font, const QString &text);

QFont pillFont(const QFont &base);
// The width a pill asks for; two pixels of slack, so it never elides at that width.
int pillWidth(const QFont &font, const QString &text, bool withIcon);
// Draws the pill in `r`; the text is cut with an ellipsis when `r` is narrower than asked.
void paintPill(QPainter &p, const QRectF &r, const QString &text, const PillStyle &style,
               const QFont &font);

// Widths for a row of tags that asked for `wants`, within `room`: each at its own width
// while they fit; the first that does not fit is cut when at least tagMinCut is left, and
// the rest get 0 (hidden). When `shrinkFirst` is a valid index, that tag is cut first so
// that the tags after it keep their full width.
QList<int> fitTags(const QList<int> &wants, int room, int shrinkFirst = -1);

// `a` moved towards `b` by `t` (0…1), every channel alpha included.
QColor mixColors(const QColor &a, const QColor &b, qreal t);

// A card's surface, border and hover shadow: `hover` runs 0…1 with the pointer;
// `selected` draws the gold 2-px border.
void paintCardFrame(QPainter &p, const QRectF &cell, qreal hover, bool selected,
                    const Palette &pal);

// The first letter, upper-cased, of each of the first two non-empty words.
QString initialsOf(const QString &name);
// The thumbnail tile without a picture: initials, or a person icon when there are none.
void paintThumbFallback(QPainter &p, const QRectF &r, const QString &initials, const Palette &pal,
                        const QFont &base);
// The gold frame around a loaded thumbnail.
void paintThumbFrame(QPainter &p, const QRectF &r);
// A loaded thumbnail in the tile `r`: the picture inset and rounded, `opacity` of the way in,
// then its frame.
void paintThumbPhoto(QPainter &p, const QRectF &r, const QPixmap &photo, qreal opacity);
// One line of text in `r`, left-aligned and vertically centred, cut with an ellipsis to fit.
void paintTextLine(QPainter &p, const QRect &r, const QString &text, const QFont &font,
                   const QColor &color);

// What a painted piece's pixels depend on, for paintPiece.
class PieceKey {
public:
    explicit PieceKey(const char *kind)
        : bytes(kind)
    {
        bytes.reserve(256);
    }
    PieceKey &add(const QString &text);
    PieceKey &add(const QColor &color);
    PieceKey &add(const QFont &font);
    PieceKey &add(qint64 value);
    QByteArray bytes;
};

// Draws what `paint` draws into `rect` through a cache of painted pieces: drawn once into a
// pixmap, then copied while the key, the size and the pixel density stay the same. Off whole
// device pixels (where a copy would not land on the same pixels) it is drawn straight.
void paintPiece(QPainter &p, const QRectF &rect, const PieceKey &key,
                const std::function<void(QPainter &, const QRectF &)> &paint);
// The same for a whole card at rest, through a cache of whole cards of its own. A card not
// kept yet is drawn straight and kept a moment later, when the frame is out: `paint` is
// called again then, so it must hold what it draws. The key must hold everything the card
// shows (its texts, state, photo and the theme's colours).
void paintCardPiece(QPainter &p, const QRectF &rect, const PieceKey &key,
                    const std::function<void(QPainter &, const QRectF &)> &paint);

namespace detail {
// Cards drawn straight and not kept yet.
qsizetype pendingCardCount();
} // namespace detail

} // namespace brivana
