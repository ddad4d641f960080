// Calendars take the palette in both themes: the class form's date picker is grabbed and its
// month bar, arrows, day names, weekdays, weekends and chosen day are read from the pixels,
// then again after the theme is switched with the picker open.

#include "screens/grupos/clase_form_sheet.h"
#include "support/real_input.h"
#include "support/test_main.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <boost/json/parse.hpp>

using namespace brivana;

namespace {

int distancia(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The pixel of `area` farthest from `ground`: the core of what is drawn there.
QColor tinta(const QImage &img, const QRect &area, const QColor &ground)
{
    QColor best = ground;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (distancia(c, ground) > distancia(best, ground))
                best = c;
        }
    return best;
}

// Pixels whose hue is plainly red or green: the toolkit's weekends and arrows.
int chillones(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if ((c.red() > c.green() + 60 && c.red() > c.blue() + 60) ||
                (c.green() > c.red() + 40 && c.green() > c.blue() + 20))
                ++n;
        }
    return n;
}

} // namespace

class TestCalendars : public QObject {
    Q_OBJECT

    // The cell of `day` in the shown month, in the calendar's coordinates.
    static QRect celda(QCalendarWidget *cal, const QString &texto, int row = -1)
    {
        auto *view = cal->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        QAbstractItemModel *m = view->model();
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c);
                if (m->data(i).toString() == texto && (row < 0 || r == row)) {
                    const QRect v = view->visualRect(i);
                    return QRect(view->viewport()->mapTo(cal, v.topLeft()), v.size());
                }
            }
        return {};
    }

    static void verificar(QCalendarWidget *cal)
    {
        const Palette &p = AppTheme::of(cal);
        const QImage img = cal->grab().toImage();
        QCOMPARE(chillones(img), 0);

        // The month bar lies on the surface; month, year and arrows in the text colour.
        auto *bar = cal->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"));
        const QRect barRect(bar->mapTo(cal, QPoint(0, 0)), bar->size());
        QCOMPARE(img.pixelColor(barRect.center().x(), barRect.top() + 1), p.surface);
        for (const char *name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth",
                                 "qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
            auto *b = cal->findChild<QToolButton *>(QLatin1String(name));
            QVERIFY2(b && b->isVisible(), name);
            const QRect r(b->mapTo(cal, QPoint(0, 0)), b->size());
            const QColor ink = tinta(img, r, p.surface);
            QVERIFY2(distancia(ink, p.foreground) < 90, qPrintable(name + (" " + ink.name())));
        }

        // Day names in the muted colour, Saturday's too; Wednesday 3, Saturday 6 and Sunday 7
        // in the text colour, on the surface.
        const QLocale es(QLocale::Spanish);
        for (const Qt::DayOfWeek d : {Qt::Wednesday, Qt::Saturday}) {
            const QRect r = celda(cal, es.dayName(d, QLocale::ShortFormat), 0);
            QVERIFY(!r.isEmpty());
            const QColor ink = tinta(img, r, p.surface);
            QVERIFY2(distancia(ink, p.muted) < 60, qPrintable(ink.name()));
        }
        for (const char *dia : {"3", "6", "7"}) {
            const QRect r = celda(cal, QLatin1String(dia));
            QVERIFY(!r.isEmpty());
            QCOMPARE(img.pixelColor(r.topLeft() + QPoint(1, 1)), p.surface);
            const QColor ink = tinta(img, r, p.surface);
            QVERIFY2(distancia(ink, p.foreground) < 90, qPrintable(dia + (" " + ink.name())));
        }
    }

private slots:
    void initTestCase() { AppTheme::registerScreenFonts(); }

    void palette_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("dark, then light") << int(ThemeMode::Dark);
        QTest::newRow("light, then dark") << int(ThemeMode::Light);
    }
    void palette()
    {
        QFETCH(int, mode);
        AppTheme::apply(*qApp, ThemeMode(mode));
        QWidget window;
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        auto *nav = new ui::Navigator(&window);
        l->addWidget(nav);
        auto *page = new QWidget;
        nav->pushDetached(page);
        window.resize(390, 844);
        window.show();
        [](QWidget *ctx) -> QCoro::Task<void> {
            co_await mostrarClaseForm(
                ctx, std::nullopt,
                boost::json::parse(R"({"id":7,"nombre":"Teens","calendario":"A"})").as_object());
        }(page);
        QPushButton *fecha = nullptr;
        QTRY_VERIFY((fecha = window.findChild<QPushButton *>(QStringLiteral("fechaBox"))));
        QTest::mouseClick(fecha, Qt::LeftButton);
        QCalendarWidget *cal = nullptr;
        QTRY_VERIFY((cal = window.findChild<QCalendarWidget *>(QStringLiteral("calendario"))) &&
                    cal->isVisible());
        // March 2027 starts on a Monday.
        cal->setCurrentPage(2027, 3);
        verificar(cal);
        if (QTest::currentTestFailed())
            return;

        // The chosen day is gold.
        QVERIFY(test::clickCalendarDay(cal, 10));
        const QRect diez = celda(cal, QStringLiteral("10"));
        QCOMPARE(cal->grab().toImage().pixelColor(diez.topLeft() + QPoint(2, diez.height() / 2)),
                 AppTheme::of(cal).gold);

        // Switched with the picker open, the calendar follows.
        AppTheme::apply(*qApp, mode == int(ThemeMode::Dark) ? ThemeMode::Light : ThemeMode::Dark);
        verificar(cal);
    }
};

BRIVANA_TEST_MAIN(TestCalendars)
#include "tst_calendars.moc"
