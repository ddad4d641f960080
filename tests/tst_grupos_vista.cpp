// The group screens as they are drawn: the group form's selects carry their labels on the box
// like its text fields, its chosen days stand out in both themes, and the attendance tab's
// dates line up card under card.

#include "screens/grupos/academia_ui.h"
#include "screens/grupos/asistencias_tab.h"
#include "screens/grupos/grupo_form_sheet.h"
#include "support/drawn_colours.h"
#include "support/screen_window.h"
#include "support/test_main.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "widgets/bv_card.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <boost/json/parse.hpp>

using namespace brivana;

namespace {

constexpr int kPhoneWidth = 390;
constexpr int kPhoneHeight = 844;

struct Ventana : test::ScreenWindow<> {
    Ventana()
        : ScreenWindow(kPhoneWidth, kPhoneHeight)
    {}
};

// The group form for "Teens" on Tuesdays and Thursdays, opened over the window.
GrupoFormSheet *abrirForm(Ventana &v)
{
    const json::Object grupo = boost::json::parse(R"({"id":7,"nombre":"Teens","calendario":"B",
        "semestre":"II","dias_semana":"Martes, Jueves","fecha_inicio":"2026-08-04"})")
                                   .as_object();
    [](QWidget *ctx, json::Object g) -> QCoro::Task<void> {
        co_await mostrarGrupoForm(ctx, std::move(g));
    }(v.nav->top(), grupo);
    GrupoFormSheet *sheet = nullptr;
    if (!QTest::qWaitFor([&] { return (sheet = qobject_cast<GrupoFormSheet *>(v.nav->top())); }))
        return nullptr;
    // Slid in whole.
    const bool entero = QTest::qWaitFor([&] {
        return sheet->isVisible() &&
               sheet->mapTo(v.window.get(), QPoint(0, sheet->height())).y() <= v.window->height();
    });
    return entero ? sheet : nullptr;
}

int distancia(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

QColor sobre(const QColor &fondo, const QColor &color, qreal alpha)
{
    return QColor::fromRgbF(fondo.redF() + (color.redF() - fondo.redF()) * alpha,
                            fondo.greenF() + (color.greenF() - fondo.greenF()) * alpha,
                            fondo.blueF() + (color.blueF() - fondo.blueF()) * alpha);
}

} // namespace

class TestGruposVista : public QObject {
    Q_OBJECT

private slots:
    void init() { AppTheme::apply(*qApp, ThemeMode::Dark); }

    // "Calendario" and "Semestre" stand on the top border of their boxes, in the muted colour
    // and at the left where "Nombre *" floats on its own.
    void selectsCarryTheirLabels_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("dark") << ThemeMode::Dark;
        QTest::newRow("light") << ThemeMode::Light;
    }
    void selectsCarryTheirLabels()
    {
        QFETCH(ThemeMode, mode);
        AppTheme::apply(*qApp, mode);
        Ventana v;
        GrupoFormSheet *sheet = abrirForm(v);
        QVERIFY(sheet);
        const Palette &p = AppTheme::of(sheet);
        const QImage shot = v.window->grab().toImage();
        for (const char *name : {"calendarioCombo", "semestreCombo"}) {
            auto *combo = sheet->findChild<QComboBox *>(QString::fromLatin1(name));
            QVERIFY(combo);
            const QString label = QString::fromLatin1(name) == QLatin1String("calendarioCombo")
                                      ? QStringLiteral("Calendario")
                                      : QStringLiteral("Semestre");
            QCOMPARE(combo->accessibleName(), label);
            // A band 8 px either side of the box's top border, as wide as the label could be.
            const QPoint top = combo->mapTo(v.window.get(), QPoint(0, 0));
            const QRect banda(top.x() + 8, top.y() - 8, 90, 16);
            QVERIFY2(test::drawsNear(shot.copy(banda), p.muted, 40),
                     qPrintable(label + QStringLiteral(" not drawn on the box's top border")));
            // Its text starts where a text field's floated label starts.
            int izquierda = -1;
            for (int x = banda.left(); x <= banda.right() && izquierda < 0; ++x)
                for (int y = banda.top(); y <= banda.bottom(); ++y)
                    if (distancia(shot.pixelColor(x, y), p.muted) < 40) {
                        izquierda = x - top.x();
                        break;
                    }
            QVERIFY(std::abs(izquierda - AppMetrics::fieldPadding) <= 1);
        }
    }

    // A chosen day: bold, filled with gold at 16 % and, on the dark surface, labelled in gold;
    // a day not chosen keeps the plain chip.
    void chosenDaysStandOut_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("dark") << ThemeMode::Dark;
        QTest::newRow("light") << ThemeMode::Light;
    }
    void chosenDaysStandOut()
    {
        QFETCH(ThemeMode, mode);
        AppTheme::apply(*qApp, mode);
        Ventana v;
        GrupoFormSheet *sheet = abrirForm(v);
        QVERIFY(sheet);
        auto *lunes = sheet->findChild<QPushButton *>(QStringLiteral("dia_Lunes"));
        auto *martes = sheet->findChild<QPushButton *>(QStringLiteral("dia_Martes"));
        QVERIFY(lunes && martes);
        // Chosen by a click, as the user does; Tuesday came chosen with the group.
        QTest::mouseClick(lunes, Qt::LeftButton);
        QTest::mouseClick(lunes, Qt::LeftButton);
        QTest::mouseClick(lunes, Qt::LeftButton);
        QVERIFY(lunes->isChecked() && martes->isChecked());
        auto *miercoles = sheet->findChild<QPushButton *>(QStringLiteral("dia_Miércoles"));
        QVERIFY(!miercoles->isChecked());
        QTRY_VERIFY(lunes->font().weight() >= QFont::Bold);
        QVERIFY(miercoles->font().weight() < QFont::Bold);

        const Palette &p = AppTheme::of(sheet);
        const QImage shot = v.window->grab().toImage();
        const auto interior = [&](QPushButton *chip) {
            const QRect r(chip->mapTo(v.window.get(), QPoint(0, 0)), chip->size());
            return shot.copy(r.adjusted(4, 4, -4, -4));
        };
        const auto fondoDe = [&](QPushButton *chip) {
            // The sheet just left of the chip, in the gap between chips.
            const QPoint at = chip->mapTo(v.window.get(), QPoint(-3, chip->height() / 2));
            return shot.pixelColor(at);
        };
        for (QPushButton *chip : {lunes, martes}) {
            const QImage in = interior(chip);
            const QColor relleno = in.pixelColor(0, 0);
            QVERIFY2(distancia(relleno, sobre(fondoDe(chip), p.gold, 0.16)) <= 9,
                     qPrintable(relleno.name()));
            if (p.isDark())
                QVERIFY2(test::drawsNear(in, p.gold, 60), "the chosen label is not gold");
        }
        const QImage otro = interior(miercoles);
        QVERIFY(distancia(otro.pixelColor(0, 0), sobre(fondoDe(miercoles), p.gold, 0.16)) > 9);
        QVERIFY(!test::drawsNear(otro, p.gold, 60));
    }

    // Today's card, a past date without a record and the recorded dates: each date starts at
    // the same place in its card, and the closed cards are equally tall.
    void attendanceDatesLineUp()
    {
        academia::fijarHoyParaPruebas(QStringLiteral("2026-05-11"));
        const json::Object data = boost::json::parse(R"({"ok":true,
            "grupo":{"id":7,"dias_semana":"Lunes, Miércoles"},
            "estudiantes":[{"id":1,"nombre":"Ana"},{"id":2,"nombre":"Bea"}],
            "clases":[{"fecha":"2026-04-27"},{"fecha":"2026-04-29"},{"fecha":"2026-05-04"},
                      {"fecha":"2026-05-06"},{"fecha":"2026-05-11"}],
            "asistencias":[{"fecha":"2026-04-27","presentes":[1,2]},
                           {"fecha":"2026-05-04","presentes":[1]}]})")
                                      .as_object();
        QWidget window;
        window.resize(kPhoneWidth, kPhoneHeight);
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        auto *tab = new AsistenciasTab(data, {});
        l->addWidget(tab);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        academia::fijarHoyParaPruebas(QString());

        QList<BvCard *> cards;
        for (auto *c : tab->findChildren<BvCard *>())
            if (c->property("fecha").isValid())
                cards << c;
        QCOMPARE(cards.size(), 5);
        const auto fecha = [](BvCard *c) {
            auto *label = c->findChild<QLabel *>(QStringLiteral("fecha"));
            return QRect(label->mapTo(c, QPoint(0, 0)), label->size());
        };
        const QRect primera = fecha(cards.first());
        for (BvCard *c : cards) {
            const QString which = c->property("fecha").toString();
            QVERIFY2(fecha(c).topLeft() == primera.topLeft(), qPrintable(which));
            QVERIFY2(fecha(c).height() == primera.height(), qPrintable(which));
            QVERIFY2(c->height() == cards.first()->height(), qPrintable(which));
        }
    }
};

BRIVANA_TEST_MAIN(TestGruposVista)
#include "tst_grupos_vista.moc"
