#pragma once

// Pieces shared by the forms that edit a person's record (the staff form and the portal's own).

#include "screens/personas/persona_record.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "utils/persona_opciones.h"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QDate>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSet>

#include <QCoro/QCoroTask>

#include <optional>

namespace brivana {

inline constexpr int kPairMinWidth = 520;

// Two fields side by side when there is room, else one above the other, `stacked` apart.
class PairRow : public QWidget {
public:
    PairRow(QWidget *a, QWidget *b, int stacked = AppMetrics::space12)
        : _stacked(stacked)
    {
        _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(AppMetrics::space12);
        _layout->addWidget(a, 1);
        _layout->addWidget(b, 1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const auto dir =
            width() >= kPairMinWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (_layout->direction() != dir) {
            _layout->setDirection(dir);
            _layout->setSpacing(dir == QBoxLayout::LeftToRight ? AppMetrics::space12 : _stacked);
        }
    }

private:
    int _stacked;
    QBoxLayout *_layout;
};

// The language chips: pills without a check mark; a chosen one bold on the gold wash.
class IdiomaChip : public QPushButton {
public:
    explicit IdiomaChip(const QString &text)
        : QPushButton(text)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }
    QSize sizeHint() const override
    {
        QFont f = AppText::inter(AppTextSize::body, {}, 700).font();
        const int w = QFontMetrics(f).horizontalAdvance(text());
        return {w + 2 * AppMetrics::space16, 34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &pal = AppTheme::of(this);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        p.setPen(
            QPen(on ? AppTheme::withOpacity(pal.gold, AppOpacity::edgeChosen) : pal.outline, 1));
        p.setBrush(on ? AppTheme::withOpacity(pal.gold, AppOpacity::tintChosen)
                      : QColor(Qt::transparent));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(AppText::inter(AppTextSize::body, {}, on ? 700 : 500).font());
        p.setPen(pal.foreground);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A stored language list read into the chips it names (matched loosely) and the rest, in order.
struct IdiomasLeidos {
    QSet<QString> elegidos;
    QStringList otros;
};

inline IdiomasLeidos leerIdiomas(const QString &texto)
{
    static const QRegularExpression sep(QStringLiteral("[,;/]| y "));
    IdiomasLeidos leidos;
    for (const QString &raw : texto.split(sep)) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        if (const auto m = matchOpcion(kIdiomas, piece))
            leidos.elegidos.insert(*m);
        else
            leidos.otros << piece;
    }
    return leidos;
}

// The list the forms write: the chosen chips in their order, then the other languages' text.
inline QString unirIdiomas(const QSet<QString> &elegidos, const QString &otro)
{
    QStringList partes;
    for (const QString &i : kIdiomas)
        if (elegidos.contains(i))
            partes << i;
    if (!otro.trimmed().isEmpty())
        partes << otro.trimmed();
    return partes.join(QStringLiteral(", "));
}

// Rewrites an editor's text in its formatted form, the cursor at the end; untouched when equal.
inline void reformatear(QLineEdit *e, QString (*formatter)(const QString &))
{
    const QString f = formatter(e->text());
    if (f != e->text()) {
        e->setText(f);
        e->setCursorPosition(int(f.size()));
    }
}

// The birth-date box drawn as the text fields are: the field fill inside an outline that turns
// gold under the pointer.
inline QString estiloCajaFecha(const Palette &p)
{
    return QStringLiteral("QPushButton { background: %1; border: %5px solid %2; border-radius: "
                          "%3px; text-align: left; } QPushButton:hover { border-color: %4; }")
        .arg(AppTheme::css(p.fill), AppTheme::css(p.outline))
        .arg(AppMetrics::fieldRadius)
        .arg(AppTheme::css(p.gold))
        .arg(AppMetrics::hairline);
}

// The birth-date calendar from `desde` to today, opened on `inicial`: the day chosen with
// "Aceptar", none when cancelled.
inline QCoro::Task<std::optional<QDate>> pedirFechaNacimiento(QWidget *parent, QDate desde,
                                                              QDate inicial)
{
    auto *body = new ui::DialogBody(QStringLiteral("Fecha de nacimiento"), QString());
    auto *cal = new QCalendarWidget;
    cal->setObjectName(QStringLiteral("calendario"));
    cal->setLocale(QLocale(QLocale::Spanish));
    cal->setFirstDayOfWeek(Qt::Monday);
    cal->setGridVisible(false);
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    cal->setDateRange(desde, QDate::currentDate());
    cal->setSelectedDate(inicial);
    body->addContent(cal, 1);
    body->addAction(QStringLiteral("Cancelar"), QVariant());
    body->addAction(QStringLiteral("Aceptar"), [cal] { return QVariant(cal->selectedDate()); });
    const QVariant picked = co_await ui::showDialog(parent, body);
    if (!picked.isValid())
        co_return std::nullopt;
    co_return picked.toDate();
}

} // namespace brivana
