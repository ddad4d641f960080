#include "widgets/card_paint.h"

#include "theme/app_icons.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStaticText>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace brivana {

namespace {

// Pills and card frames repeat from card to card: each is drawn once into a pixmap, then
// copied. Text shaping and antialiased outlines are most of what a card costs to paint.
// Photos are pieces too: room for a few screens of them.
QCache<QByteArray, QPixmap> &pieces()
{
    static QCache<QByteArray, QPixmap> cache(48 * 1024 * 1024);
    return cache;
}

// Whole cards, apart from the pieces so that a few screens of them do not push out the
// pieces the next new card is drawn from.
QCache<QByteArray, QPixmap> &cards()
{
    static QCache<QByteArray, QPixmap> cache(32 * 1024 * 1024);
    return cache;
}

// Cards painted straight, to be drawn into the cache once the frame is out: a screen of new
// cards (a search typed) costs no more than painting them straight, and the next paint of
// the same cards copies them.
struct PendingCard {
    QByteArray key;
    QSize size;
    qreal dpr;
    std::function<void(QPainter &, const QRectF &)> paint;
};

QList<PendingCard> &pendingCards()
{
    static QList<PendingCard> pending;
    return pending;
}

constexpr int kPendingKept = 128;
constexpr int kKeptPerTurn = 8;
// After the frame has gone out, and with pauses between turns: the loop waits for events
// between them, which is when the window system is handed what was painted.
constexpr int kKeepAfterMs = 50;
constexpr int kKeepPauseMs = 4;

template <class F> QPixmap *drawnPiece(QSize size, qreal dpr, const F &paint)
{
    auto *pix = new QPixmap(size * dpr);
    pix->setDevicePixelRatio(dpr);
    pix->fill(Qt::transparent);
    QPainter q(pix);
    paint(q, QRectF(QPointF(0, 0), QSizeF(size)));
    q.end();
    return pix;
}

int piecePixelBytes(const QPixmap &pix)
{
    return int(std::min<qint64>(qint64(pix.width()) * pix.height() * 4, INT_MAX));
}

// A few of the pending cards at each turn of the event loop, so that typing goes on meanwhile.
void keepPendingCards()
{
    QList<PendingCard> &pending = pendingCards();
    for (int i = 0; i < kKeptPerTurn && !pending.isEmpty(); ++i) {
        PendingCard c = pending.takeLast();
        if (cards().contains(c.key))
            continue;
        QPixmap *pix = drawnPiece(c.size, c.dpr, c.paint);
        cards().insert(c.key, pix, piecePixelBytes(*pix));
    }
    if (!pending.isEmpty())
        QTimer::singleShot(kKeepPauseMs, qApp, keepPendingCards);
}

void addColor(QByteArray &key, const QColor &c)
{
    const QRgb v = c.isValid() ? c.rgba() : 0;
    key.append(reinterpret_cast<const char *>(&v), sizeof v);
}

void addFont(QByteArray &key, const QFont &f)
{
    key += f.family().toUtf8();
    const int v[] = {f.pixelSize(), f.weight(), int(f.italic())};
    key.append(reinterpret_cast<const char *>(v), sizeof v);
    const qreal points = f.pointSizeF();
    key.append(reinterpret_cast<const char *>(&points), sizeof points);
}

// Where a piece lands: at whole device pixels only, where a copy lands on the same pixels as
// drawing it would; none elsewhere.
struct Spot {
    QPoint at;
    QSize size;
    qreal dpr;
};

std::optional<Spot> spotOf(const QPainter &p, const QRectF &rect, QByteArray &key)
{
    const QRect box = rect.toRect();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPointF device = p.transform().map(QPointF(box.topLeft())) * dpr;
    const bool whole = QRectF(box) == rect && p.transform().type() <= QTransform::TxTranslate &&
                       device.x() == std::round(device.x()) && device.y() == std::round(device.y());
    if (!whole || box.isEmpty())
        return std::nullopt;
    key.append(reinterpret_cast<const char *>(&dpr), sizeof dpr);
    const int wh[] = {box.width(), box.height()};
    key.append(reinterpret_cast<const char *>(wh), sizeof wh);
    return Spot{box.topLeft(), box.size(), dpr};
}

// Draws what `paint` draws into `rect`, through the piece cache; off whole device pixels, it
// is drawn straight.
template <class F> void drawPiece(QPainter &p, const QRectF &rect, QByteArray key, F &&paint)
{
    const std::optional<Spot> spot = spotOf(p, rect, key);
    if (!spot) {
        paint(p, rect);
        return;
    }
    QPixmap *pix = pieces().object(key);
    if (!pix) {
        pix = drawnPiece(spot->size, spot->dpr, paint);
        if (!pieces().insert(key, pix, piecePixelBytes(*pix))) {
            // Too large to keep: drawn straight.
            paint(p, rect);
            return;
        }
    }
    p.drawPixmap(spot->at, *pix);
}

} // namespace

QFont pillFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(CardMetrics::pillFontSize);
    f.setBold(true);
    return f;
}

int textWidth(const QFont &font, const QString &text)
{
    // The same texts come back with every repaint; each is measured once.
    static QHash<QByteArray, int> widths;
    QByteArray key = text.toUtf8();
    addFont(key, font);
    if (const auto it = widths.constFind(key); it != widths.constEnd())
        return *it;
    if (widths.size() > 4096)
        widths.clear();
    const int w = QFontMetrics(font).horizontalAdvance(text);
    widths.insert(key, w);
    return w;
}

int pillWidth(const QFont &font, const QString &text, bool withIcon)
{
    return textWidth(font, text) + 16 + (withIcon ? 14 : 0);
}

namespace {

void paintPillDirect(QPainter &p, const QRectF &rect, const QString &text, const PillStyle &style,
                     const QFont &font)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(style.border.isValid() ? QPen(style.border, 1) : Qt::NoPen);
    p.setBrush(style.bg);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    qreal x = rect.x() + 7;
    if (!style.icon.isNull()) {
        const int s = CardMetrics::pillIconSize;
        AppIcons::paint(p, QRectF(x, rect.y() + (rect.height() - s) / 2.0, s, s), style.icon,
                        style.fg);
        x += 14;
    }
    p.setFont(font);
    p.setPen(style.fg);
    const qreal room = rect.right() - x - 6;
    const QFontMetrics fm(font);
    p.drawText(QRectF(x, rect.y(), rect.right() - x, rect.height()),
               Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(text, Qt::ElideRight, int(std::max<qreal>(0, room))));
    p.restore();
}

} // namespace

void paintPill(QPainter &p, const QRectF &rect, const QString &text, const PillStyle &style,
               const QFont &font)
{
    QByteArray key("pill");
    key += text.toUtf8();
    key += '\0';
    addFont(key, font);
    addColor(key, style.fg);
    addColor(key, style.bg);
    addColor(key, style.border);
    const qint64 icon = style.icon.isNull() ? 0 : style.icon.cacheKey();
    key.append(reinterpret_cast<const char *>(&icon), sizeof icon);
    drawPiece(p, rect, std::move(key),
              [&](QPainter &q, const QRectF &r) { paintPillDirect(q, r, text, style, font); });
}

QList<int> fitTags(const QList<int> &wants, int room, int shrinkFirst)
{
    using CardMetrics::tagMinCut;
    using CardMetrics::tagSpacing;
    QList<int> out(wants.size(), 0);
    int total = 0;
    for (int w : wants)
        total += w;
    total += std::max<qsizetype>(0, wants.size() - 1) * tagSpacing;
    if (total <= room)
        return wants;
    // Cut the chosen tag just enough for the others, when it keeps a few letters.
    if (shrinkFirst >= 0 && shrinkFirst < wants.size()) {
        const int cut = wants[shrinkFirst] - (total - room);
        if (cut >= tagMinCut) {
            out = wants;
            out[shrinkFirst] = cut;
            return out;
        }
    }
    int x = 0;
    for (qsizetype i = 0; i < wants.size(); ++i) {
        const int left = room - x;
        if (wants[i] <= left) {
            out[i] = wants[i];
            x += wants[i] + tagSpacing;
        } else if (left >= tagMinCut) {
            out[i] = left;
            x = room + tagSpacing;
        } else {
            break;
        }
    }
    return out;
}

QColor mixColors(const QColor &a, const QColor &b, qreal t)
{
    const auto m = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(m(a.redF(), b.redF()), m(a.greenF(), b.greenF()),
                            m(a.blueF(), b.blueF()), m(a.alphaF(), b.alphaF()));
}

namespace {

void paintCardFrameDirect(QPainter &p, const QRectF &cell, qreal hover, bool selected,
                          const Palette &pal)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = cell.adjusted(1, 1, -1, -3);
    const qreal radius = AppMetrics::cardRadius;
    if (hover > 0) {
        // A soft shadow 2 below: rings of falling opacity stand in for the blur.
        p.setPen(Qt::NoPen);
        for (int i = 3; i >= 0; --i) {
            p.setBrush(AppTheme::withOpacity(pal.cardShadow, hover / (i + 1)));
            p.drawRoundedRect(r.translated(0, 2).adjusted(-i, -i + 1, i, i), radius + i,
                              radius + i);
        }
    }
    QPen pen(pal.outline, 1);
    if (selected)
        pen = QPen(pal.gold, 2);
    else if (hover > 0)
        pen = QPen(mixColors(pal.outline, AppTheme::withOpacity(pal.gold, 0.55), hover), 1);
    p.setPen(pen);
    p.setBrush(pal.surface);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

void paintThumbFallbackDirect(QPainter &p, const QRectF &r, const QString &initials,
                              const Palette &pal, const QFont &base)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.thumbFill);
    p.drawRoundedRect(r, CardMetrics::thumbRadius, CardMetrics::thumbRadius);
    if (initials.isEmpty()) {
        const qreal s = CardMetrics::fallbackIconSize;
        const QRectF icon(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
        AppIcons::paint(p, icon, AppIcons::icon(QStringLiteral("person"), pal.foreground),
                        AppTheme::withOpacity(pal.foreground, 0.25));
    } else {
        QFont f = base;
        f.setPixelSize(CardMetrics::initialsSize);
        f.setBold(true);
        p.setFont(f);
        p.setPen(AppTheme::withOpacity(pal.foreground, 0.5));
        p.drawText(r, Qt::AlignCenter, initials);
    }
    p.restore();
}

} // namespace

void paintCardFrame(QPainter &p, const QRectF &cell, qreal hover, bool selected, const Palette &pal)
{
    // While the hover eases in or out, every frame differs: drawn straight.
    if (hover > 0) {
        paintCardFrameDirect(p, cell, hover, selected, pal);
        return;
    }
    QByteArray key("frame");
    key += char(selected);
    addColor(key, pal.outline);
    addColor(key, pal.gold);
    addColor(key, pal.surface);
    drawPiece(p, cell, std::move(key),
              [&](QPainter &q, const QRectF &r) { paintCardFrameDirect(q, r, 0, selected, pal); });
}

QString initialsOf(const QString &name)
{
    QString out;
    for (const QString &w : name.split(QLatin1Char(' '))) {
        if (w.isEmpty())
            continue;
        out += w.left(1).toUpper();
        if (out.size() >= 2)
            break;
    }
    return out;
}

void paintThumbFallback(QPainter &p, const QRectF &r, const QString &initials, const Palette &pal,
                        const QFont &base)
{
    QByteArray key("tile");
    key += initials.toUtf8();
    key += '\0';
    addColor(key, pal.thumbFill);
    addColor(key, pal.foreground);
    addFont(key, base);
    drawPiece(p, r, std::move(key), [&](QPainter &q, const QRectF &box) {
        paintThumbFallbackDirect(q, box, initials, pal, base);
    });
}

void paintThumbPhoto(QPainter &p, const QRectF &r, const QPixmap &photo, qreal opacity)
{
    const auto paint = [&photo](QPainter &q, const QRectF &tile, qreal o) {
        q.save();
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal in = CardMetrics::thumbImageInset;
        const QRectF img = tile.adjusted(in, in, -in, -in);
        QPainterPath clip;
        clip.addRoundedRect(img, CardMetrics::thumbImageRadius, CardMetrics::thumbImageRadius);
        q.setClipPath(clip);
        q.setOpacity(o);
        q.drawPixmap(img, photo, QRectF());
        q.restore();
        paintThumbFrame(q, tile);
    };
    // While it fades in, every frame differs: drawn straight.
    if (opacity < 1) {
        paint(p, r, opacity);
        return;
    }
    paintPiece(p, r, PieceKey("photo").add(photo.cacheKey()),
               [&](QPainter &q, const QRectF &tile) { paint(q, tile, 1); });
}

void paintTextLine(QPainter &p, const QRect &r, const QString &text, const QFont &font,
                   const QColor &color)
{
    // The same lines come back with every repaint: each is cut and laid out once.
    static QCache<QByteArray, QStaticText> lines(4000);
    QByteArray key = text.toUtf8();
    key += '\0';
    addFont(key, font);
    const int w = r.width();
    key.append(reinterpret_cast<const char *>(&w), sizeof w);
    QStaticText *line = lines.object(key);
    if (!line) {
        line = new QStaticText(QFontMetrics(font).elidedText(text, Qt::ElideRight, w));
        line->setTextFormat(Qt::PlainText);
        line->prepare(QTransform(), font);
        lines.insert(key, line);
    }
    const QFontMetricsF fm(font);
    p.save();
    p.setFont(font);
    p.setPen(color);
    p.drawStaticText(QPointF(r.x(), r.y() + (r.height() - fm.height()) / 2), *line);
    p.restore();
}

PieceKey &PieceKey::add(const QString &text)
{
    // Its length, then its UTF-16 units as they are: no conversion, and no text can run into
    // the next.
    const qint64 n = text.size();
    bytes.append(reinterpret_cast<const char *>(&n), sizeof n);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), n * qsizetype(sizeof(char16_t)));
    return *this;
}

PieceKey &PieceKey::add(const QColor &color)
{
    addColor(bytes, color);
    return *this;
}

PieceKey &PieceKey::add(const QFont &font)
{
    addFont(bytes, font);
    return *this;
}

PieceKey &PieceKey::add(qint64 value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    return *this;
}

void paintPiece(QPainter &p, const QRectF &rect, const PieceKey &key,
                const std::function<void(QPainter &, const QRectF &)> &paint)
{
    drawPiece(p, rect, key.bytes, paint);
}

void paintCardPiece(QPainter &p, const QRectF &rect, const PieceKey &key,
                    const std::function<void(QPainter &, const QRectF &)> &paint)
{
    QByteArray k = key.bytes;
    const std::optional<Spot> spot = spotOf(p, rect, k);
    if (!spot) {
        paint(p, rect);
        return;
    }
    if (const QPixmap *pix = cards().object(k)) {
        p.drawPixmap(spot->at, *pix);
        return;
    }
    paint(p, rect);
    QList<PendingCard> &pending = pendingCards();
    if (pending.isEmpty())
        QTimer::singleShot(kKeepAfterMs, qApp, keepPendingCards);
    // The latest are kept first; past a few screens, the oldest are let go.
    if (pending.size() >= kPendingKept)
        pending.removeFirst();
    pending.append({std::move(k), spot->size, spot->dpr, paint});
}

qsizetype detail::pendingCardCount()
{
    return pendingCards().size();
}

void paintThumbFrame(QPainter &p, const QRectF &r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::withOpacity(QColor::fromRgba(AppColors::gold), 0.5), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), CardMetrics::thumbRadius,
                      CardMetrics::thumbRadius);
    p.restore();
}

void paintCheck(QPainter &p, const QRectF &r, bool checked, const Palette &pal)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = r.adjusted(1, 1, -1, -1);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.gold);
        p.drawRoundedRect(box, 4, 4);
        QPen tick(pal.inkOnGold, 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        const qreal w = box.width();
        const QPointF o = box.topLeft();
        const QPointF pts[] = {o + QPointF(w * 0.24, w * 0.52), o + QPointF(w * 0.42, w * 0.70),
                               o + QPointF(w * 0.76, w * 0.32)};
        p.drawPolyline(pts, 3);
    } else {
        p.setPen(QPen(pal.muted, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 4, 4);
    }
    p.restore();
}

void paintFocusRing(QPainter &p, const QRectF &cell, const Palette &pal)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal.gold, 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cell.adjusted(-1, -1, 1, -1), AppMetrics::cardRadius + 2,
                      AppMetrics::cardRadius + 2);
    p.restore();
}

} // namespace brivana
