#pragma once

// The widget style under the stylesheet: Fusion, plus the controls a stylesheet cannot draw
// as the themes want them (fractional focus border of text fields, switches, check marks),
// and what of a calendar only code can set.

#include <QProxyStyle>

namespace brivana {

class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr, QStyleHintReturn *ret = nullptr) const override;

    using QProxyStyle::polish;
    // Calendars take the theme: their weekend and header texts and month arrows.
    void polish(QWidget *widget) override;

    static bool isSwitch(const QWidget *widget);
};

} // namespace brivana
