// The people list's filters bar, the filters sheet and the two-handle range slider, driven
// as a user would on the offscreen platform.

#include "support/test_main.h"

#include "theme/app_theme.h"

#include "screens/personas/widgets/personas_filtros_bar.h"
#include "screens/personas/widgets/personas_filtros_sheet.h"
#include "ui/navigator.h"
#include "widgets/bv_search_bar.h"
#include "widgets/range_slider.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

using namespace brivana;

namespace {

// Builds small JSON fixtures of people and groups, opens the widgets on them and checks what they
// show and report after real clicks and key presses. The bar tests use BarFixture, which records
// the callbacks and hands a reported filter back to the bar through aplicar. The sheet tests use
// Stage, start mostrarFiltros, find parts by object name and then wait for its task, which yields
// the chosen filter or an empty optional when the sheet is closed. Expected counts rest on the
// five people in personas, so changing a row there changes numbers across the tests. Fixture text
// must be a valid JSON object, since the parse result is dereferenced unchecked.
boost::json::object persona(std::string_view texto)
{
    return *json::parseObject(QByteArray(texto.data(), qsizetype(texto.size())));
}

// Ages are from birth dates; the sheet counts against today's date.
QString nacido(int anios)
{
    // The extra ten days put the last birthday safely in the past: nacido(18) turned 18 ten days
    // ago, so the age stays 18 even if the run passes midnight.
    return QDate::currentDate().addYears(-anios).addDays(-10).toString(Qt::ISODate);
}

// Five people whose values are uneven on purpose: "verdes" and "Verdes", "mujer" and "Mujer", and
// a minor flag that is true, 1, "1", false or absent. The tests rely on how these are merged or
// told apart. With conCiudad false no one has a city, because Ana is the one person who gets one.
QList<PersonaRecord> personas(bool conCiudad = true)
{
    // The trailing comma belongs to the fragment, so leaving the city out still gives valid JSON.
    const QString ciudad = conCiudad ? QStringLiteral("\"ciudad\":\"medellín\",") : QString();
    // The first row fills both places with one two-argument arg call, so the city text put in for
    // %1 is not searched again for place markers.
    const QStringList rows = {
        QStringLiteral(R"({"id":1,"nombres":"Ana","apellidos":"Gómez","roles":["modelo"],)"
                       R"("grupo_id":1,"es_menor_edad":false,"division":"mujer",%1)"
                       R"("foto_principal":"a.jpg","portal_activado_en":"2024-01-01",)"
                       R"("estatura":170,"color_ojos":"verdes","fecha_nacimiento":"%2"})")
            .arg(ciudad, nacido(26)),
        QStringLiteral(R"({"id":2,"nombres":"Laura","apellidos":"Restrepo","roles":["estudiante"],)"
                       R"("grupo_id":2,"es_menor_edad":true,"division":"Adolescente",)"
                       R"("estatura":160,"color_ojos":"Azules","fecha_nacimiento":"%1"})")
            .arg(nacido(15)),
        QStringLiteral(R"({"id":3,"nombres":"Sofía","apellidos":"Cardona",)"
                       R"("roles":["modelo","estudiante"],"grupo_id":1,"es_menor_edad":1,)"
                       R"("division":"Mujer","estatura":175,"color_ojos":"Verdes",)"
                       R"("fecha_nacimiento":"%1"})")
            .arg(nacido(18)),
        QStringLiteral(R"({"id":4,"nombres":"Juan","apellidos":"Pérez","roles":[],)"
                       R"("es_menor_edad":"1","division":"Hombre","estatura":182,)"
                       R"("color_ojos":"Cafés","fecha_nacimiento":"%1"})")
            .arg(nacido(17)),
        QStringLiteral(R"({"id":5,"nombres":"Pedro","apellidos":"Ruiz","roles":["modelo"],)"
                       R"("grupo_id":3,"division":"hombre","foto_principal":"p.jpg",)"
                       R"("estatura":190,"color_cabello":"Negro","fecha_nacimiento":"%1"})")
            .arg(nacido(31)),
    };
    QList<PersonaRecord> out;
    for (const QString &r : rows)
        out.append(persona(r.toStdString()));
    return out;
}

// Ids and flags come in mixed types: group 2 has its id as text yet must match the number 2 in
// Laura's record. Graduated is false, 1 and "1"; the group search test expects 1 to count as
// graduated and the text "1" not to.
QList<boost::json::object> grupos()
{
    return {persona(R"({"id":1,"nombre":"Pasarela 2024","graduado":false})"),
            persona(R"({"id":"2","nombre":"Fotografía","graduado":1})"),
            persona(R"({"id":3,"nombre":"Actuación","graduado":"1"})")};
}

// Starts from the default filter and changes just the fields the callback sets. Each call starts
// afresh, so nothing carries over from a filter built earlier in the same test.
PersonasFiltro filtro(const std::function<void(PersonasFiltroCambios &)> &set)
{
    // A field the callback leaves alone stays unset here, and copyWith then keeps the default for
    // it.
    PersonasFiltroCambios c;
    set(c);
    return PersonasFiltro::porDefecto().copyWith(c);
}

// Brings the widgets to rest after an action. Deferred deletions are sent explicitly because
// processEvents on its own may leave them waiting, and a widget that is still waiting to be
// deleted would be found by name in the next lookup.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A bar with its callbacks recorded.
struct BarFixture {
    // The last filter the bar reported, empty until the first report. It is not cleared by
    // aplicar, so a check made after an action without a report would see the earlier value.
    std::optional<PersonasFiltro> recibido;
    // Each search text reported, in order, so a test can see the steps and not just the final
    // text.
    QStringList busquedas;
    int aperturas = 0;
    // Declared last so that it is destroyed first, while the recorders its callbacks write to
    // still exist.
    std::unique_ptr<PersonasFiltrosBar> bar;

    // The callbacks capture this, so a fixture has to stay where it was built. The closing 32 is
    // the side margin that the layout test expects at both ends of the bar.
    explicit BarFixture(const PersonasFiltro &f, int width = 1000)
    {
        bar = std::make_unique<PersonasFiltrosBar>(
            f, grupos(), [this](const QString &t) { busquedas.append(t); },
            [this](const PersonasFiltro &n) { recibido = n; }, [this] { ++aperturas; }, 32);
        bar->resize(width, 200);
        bar->show();
        // Until the window is exposed, child visibility and geometry are not dependable, and the
        // tests read both.
        QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    }
    // As the people list does: show what the bar reported.
    void aplicar()
    {
        // Needs an earlier report from the bar; there is nothing to show without one.
        QVERIFY(recibido);
        bar->setFiltro(*recibido);
        // Lets widgets replaced by the new filter go before a test counts the chips again.
        settle();
    }
    // The texts of the chips now in the bar, read afresh on each call, so two calls around an
    // action can be compared.
    QStringList rotulos() const
    {
        QStringList out;
        for (auto *l : bar->findChildren<QLabel *>(QStringLiteral("filtroChipRotulo")))
            out.append(l->text());
        return out;
    }
};

// A window with a navigator, as the staff shell hosts the people list.
struct Stage {
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent link, so it is valid for as long as the window is.
    ui::Navigator *nav = nullptr;

    explicit Stage(QSize size)
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        // The sheets are opened from nav->top(), so the navigator needs a page on it first; a
        // blank one will do.
        nav->pushDetached(new QWidget);
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Searches on each call instead of keeping a pointer, since sheets come and go within one
    // test. It gives null when none is open, and a sheet made ahead is not found here until it is
    // opened.
    QWidget *sheet() const { return nav->findChild<QWidget *>(QStringLiteral("filtrosSheet")); }
    // Null stands both for no open sheet and for no part of that name or type, which lets tests
    // use it to check that a part is absent.
    template <class T> T *child(const QString &name) const
    {
        QWidget *s = sheet();
        return s ? s->findChild<T *>(name) : nullptr;
    }
    QString text(const QString &name) const
    {
        auto *b = child<QAbstractButton>(name);
        if (b)
            return b->text();
        auto *l = child<QLabel>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Presses a part by name and settles, so the counts and texts it changes can be read on the
    // next line. The click is programmatic and works for a part scrolled out of view too. A
    // missing part fails with its name in the message.
    void click(const QString &name) const
    {
        auto *b = child<QAbstractButton>(name);
        QVERIFY2(b, qPrintable(name));
        b->click();
        settle();
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies rows to the
// slot with the rest of its name, which then runs once for each row. Every test builds its own
// fixture, so their order does not matter.
class TestPersonasFiltrosUi : public QObject {
    Q_OBJECT

private slots:
    // ---- filters bar ----

    void barWithoutCriteriaShowsNoBadgeNorChips()
    {
        BarFixture fx(PersonasFiltro::porDefecto());
        auto *badge = fx.bar->findChild<QLabel *>(QStringLiteral("filtrosBadge"));
        auto *chips = fx.bar->findChild<QWidget *>(QStringLiteral("filtrosChips"));
        auto *boton = fx.bar->findChild<QPushButton *>(QStringLiteral("filtrosButton"));
        QVERIFY(badge && chips && boton);
        // The badge and the chip row exist from the start and are hidden, not created later, so
        // the same pointers serve for the checks further down.
        QVERIFY(!badge->isVisible());
        QVERIFY(!chips->isVisible());
        QCOMPARE(boton->property("bvVariant").toString(), QStringLiteral("outlined"));

        QTest::keyClicks(fx.bar->searchBar()->lineEdit(), QStringLiteral("an"));
        // Two key presses give two reports, "a" and then "an": the bar passes on each change at
        // once and leaves no delay to wait for.
        QCOMPARE(fx.busquedas, (QStringList{QStringLiteral("a"), QStringLiteral("an")}));
        // Search text is not a counted criterion, so a filter that has text and nothing else still
        // shows neither badge nor chips.
        fx.bar->setFiltro(filtro([](auto &c) { c.texto = QStringLiteral("an"); }));
        QVERIFY(!badge->isVisible());
        QVERIFY(!chips->isVisible());

        boton->click();
        QCOMPARE(fx.aperturas, 1);

        // This filter is built from the default again, so the text is gone. One role and one eye
        // colour make the 2 on the badge, and the button changes to its filled look.
        fx.bar->setFiltro(filtro([](auto &c) {
            c.rol = QStringLiteral("modelo");
            c.ojos = QStringList{QStringLiteral("Verdes")};
        }));
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), QStringLiteral("2"));
        QCOMPARE(boton->property("bvVariant").toString(), QStringLiteral("filled"));
        QVERIFY(chips->isVisible());
    }

    // One width on each side of the change of layout: 559 stacks the search box over the buttons,
    // 560 puts them all in one row.
    void barLayoutFollowsTheWindowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("unaFila");
        QTest::newRow("559") << 559 << false;
        QTest::newRow("560") << 560 << true;
    }
    void barLayoutFollowsTheWindowWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, unaFila);
        BarFixture fx(PersonasFiltro::porDefecto(), width);
        // Lets the layout for this width be applied before positions are read.
        settle();
        BvSearchBar *search = fx.bar->searchBar();
        auto *boton = fx.bar->findChild<QPushButton *>(QStringLiteral("filtrosButton"));
        auto *orden = fx.bar->findChild<QPushButton *>(QStringLiteral("ordenButton"));
        QCOMPARE(search->lineEdit()->placeholderText(),
                 unaFila ? QStringLiteral("Buscar por nombre, correo, documento o grupo…")
                         : QStringLiteral("Buscar por nombre, correo o documento…"));
        // The parts may be nested in other widgets, so their corners are mapped to the bar's own
        // coordinates before they are compared.
        const QRect s(search->mapTo(fx.bar.get(), QPoint()), search->size());
        const QRect b(boton->mapTo(fx.bar.get(), QPoint()), boton->size());
        const QRect o(orden->mapTo(fx.bar.get(), QPoint()), orden->size());
        QCOMPARE(s.left(), 32);
        QCOMPARE(s.top(), 16);
        // QRect::right() is the last pixel inside, one less than left plus width. For a bar 560
        // wide with a margin of 32 that gives 560 - 32 - 1 = 527.
        QCOMPARE(o.right(), width - 32 - 1); // pushed to the right end in both layouts
        // The same off-by-one applies to gaps: if one button ends at pixel 400 and the next starts
        // at 409, 8 free pixels lie between them.
        QCOMPARE(o.left() - b.right() - 1, 8);
        QCOMPARE(o.height(), 40);
        QCOMPARE(b.height(), 40);
        if (unaFila) {
            QCOMPARE(b.left() - s.right() - 1, 10);
            // Vertical overlap is what shows that both are in the same row; their heights need not
            // match.
            QVERIFY(b.top() < s.bottom());
        } else {
            // In the stacked layout the search box takes the full width between the margins, and
            // the buttons start 8 pixels below it.
            QCOMPARE(s.right(), width - 32 - 1);
            QCOMPARE(b.top() - s.bottom() - 1, 8);
        }
    }

    // Choosing a new order takes that order's starting direction, and choosing the current one
    // again turns the direction round.
    void orderMenuFlipsOrChoosesWithItsDirection()
    {
        BarFixture fx(PersonasFiltro::porDefecto());
        auto *orden = fx.bar->findChild<QPushButton *>(QStringLiteral("ordenButton"));
        QCOMPARE(orden->toolTip(), QStringLiteral("Ordenar"));
        QCOMPARE(orden->text(), QStringLiteral("↑  Apellido"));
        // Opens the menu, picks one order, checks that the menu is gone and shows the result in
        // the bar. That last step matters: the next call has to start from the order just chosen,
        // or picking it twice would not flip it.
        auto elegir = [&](const char *clave) {
            orden->click();
            auto *menu = fx.bar->findChild<QWidget *>(QStringLiteral("ordenMenu"));
            QVERIFY(menu && menu->isVisible());
            auto *item = menu->findChild<QPushButton *>(QStringLiteral("orden_") + clave);
            QVERIFY(item);
            QCOMPARE(item->height(), 48);
            item->click();
            settle();
            // The menu is deleted later, not during the click, so this holds only after settle.
            QVERIFY(!fx.bar->findChild<QWidget *>(QStringLiteral("ordenMenu")));
            fx.aplicar();
        };
        // The current order's item shows its arrow and direction.
        orden->click();
        auto *menu = fx.bar->findChild<QWidget *>(QStringLiteral("ordenMenu"));
        QVERIFY(menu);
        auto *actual = menu->findChild<QPushButton *>(QStringLiteral("orden_apellido"));
        QCOMPARE(actual->findChild<QLabel *>(QStringLiteral("ordenDireccion"))->text(),
                 QStringLiteral("(asc)"));
        QCOMPARE(actual->findChild<QLabel *>(QStringLiteral("ordenFlecha"))->text(),
                 QStringLiteral("↑"));
        // An order that is not the current one carries no direction label.
        QVERIFY(!menu->findChild<QPushButton *>(QStringLiteral("orden_edad"))
                     ->findChild<QLabel *>(QStringLiteral("ordenDireccion")));
        // Closed and cleared away so that the lookup in elegir finds the menu it opens itself, not
        // this one.
        menu->close();
        settle();

        // Registration starts descending, unlike the ascending surname order the bar opened with;
        // the second pick turns it to ascending.
        elegir("registro");
        QCOMPARE(fx.recibido->orden(), OrdenPersonas::registro);
        QCOMPARE(fx.recibido->desc(), true);
        QCOMPARE(orden->text(), QStringLiteral("↓  Registro"));
        elegir("registro");
        QCOMPARE(fx.recibido->orden(), OrdenPersonas::registro);
        QCOMPARE(fx.recibido->desc(), false);
        // Moving on to age gives ascending order, so the starting direction depends on the order
        // picked.
        elegir("edad");
        QCOMPARE(fx.recibido->orden(), OrdenPersonas::edad);
        QCOMPARE(fx.recibido->desc(), false);
    }

    // Each chip removes exactly one value, even where a criterion holds several, while "Limpiar"
    // removes every criterion and leaves the search text and the order alone.
    void chipsRemoveOneCriterionAndLimpiarKeepsTextAndOrder()
    {
        const PersonasFiltro f = filtro([](auto &c) {
            c.texto = QStringLiteral("ana");
            c.ojos = QStringList{QStringLiteral("Verdes"), QStringLiteral("Azules")};
            // Group 99 is not among the groups, which shows that an unknown group still gets a
            // chip, labelled with its id.
            c.grupos = QList<qint64>{1, 99};
            c.orden = OrdenPersonas::edad;
            c.desc = true;
        });
        BarFixture fx(f);
        // Puts the text in the box itself, so the check at the end can tell that showing the
        // changed filters did not wipe it.
        fx.bar->searchBar()->setText(QStringLiteral("ana"));
        const QStringList rotulos = fx.rotulos();
        // The bar has to show one chip for each entry of the filter's own summary, given the same
        // group names.
        QCOMPARE(rotulos.size(), f.resumen(nombresDeGrupos(grupos())).size());
        QVERIFY2(rotulos.contains(QStringLiteral("Grupo: 99")), qPrintable(rotulos.join('|')));
        QVERIFY2(rotulos.contains(QStringLiteral("Grupo: Pasarela 2024")),
                 qPrintable(rotulos.join('|')));

        // Remove the chip of one eye colour: the other stays chosen.
        const auto chips = fx.bar->findChildren<QWidget *>(QStringLiteral("filtroChip"));
        // The two eye colours have chips of the same object name, so the right one is found by its
        // label.
        QWidget *verdes = nullptr;
        for (QWidget *c : chips)
            if (c->findChild<QLabel *>()->text().contains(QStringLiteral("Verdes")))
                verdes = c;
        QVERIFY(verdes);
        verdes->findChild<QToolButton *>(QStringLiteral("filtroChipQuitar"))->click();
        QVERIFY(fx.recibido);
        QCOMPARE(fx.recibido->ojos(), QStringList{QStringLiteral("Azules")});
        // The groups must come through untouched, the unknown one included.
        QCOMPARE(fx.recibido->grupos(), (QList<qint64>{1, 99}));
        fx.aplicar();
        // Two eye colours have become one, so one chip fewer is left.
        QCOMPARE(fx.rotulos().size(), rotulos.size() - 1);

        auto *limpiar = fx.bar->findChild<QPushButton *>(QStringLiteral("limpiarButton"));
        QVERIFY(limpiar);
        QCOMPARE(limpiar->text(), QStringLiteral("Limpiar"));
        limpiar->click();
        // No criteria count as active although text and order are still set, because neither of
        // those is counted.
        QCOMPARE(fx.recibido->activos(), 0);
        QCOMPARE(fx.recibido->texto(), QStringLiteral("ana"));
        QCOMPARE(fx.recibido->orden(), OrdenPersonas::edad);
        QCOMPARE(fx.recibido->desc(), true);
        fx.aplicar();
        QCOMPARE(fx.bar->searchBar()->text(), QStringLiteral("ana"));
        QVERIFY(!fx.bar->findChild<QWidget *>(QStringLiteral("filtrosChips"))->isVisible());
    }

    // ---- range slider ----

    void rangeSliderKeyboardMovesTheCurrentHandle()
    {
        QWidget host;
        auto *col = new QVBoxLayout(&host);
        auto *before = new QPushButton(QStringLiteral("antes"), &host);
        auto *slider = new RangeSlider(5, 60, 55, &host);
        auto *after = new QPushButton(QStringLiteral("después"), &host);
        col->addWidget(before);
        col->addWidget(slider);
        col->addWidget(after);
        host.resize(400, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Keyboard focus needs an active window; without it the hasFocus checks could fail.
        host.activateWindow();
        // Set up before the first key so that its count covers every change.
        QSignalSpy spy(slider, &RangeSlider::valuesChanged);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(slider->hasFocus());
        // Entering with Tab selects the start handle, so a forward pass visits start and then end.
        QCOMPARE(slider->currentHandle(), RangeSlider::Handle::Start);
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_PageUp);
        // Right adds 1 and PageUp adds 10: from 5 to 6, then to 16.
        QCOMPARE(slider->start(), 16.0);
        // Tab moves to the end handle before it leaves the slider.
        QTest::keyClick(slider, Qt::Key_Tab);
        QVERIFY(slider->hasFocus());
        QCOMPARE(slider->currentHandle(), RangeSlider::Handle::End);
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(slider->end(), 59.0);
        // The end handle cannot pass the start handle.
        QTest::keyClick(slider, Qt::Key_Home);
        // Home sends the end handle toward 5, but it stops at the start handle's 16, so start
        // never exceeds end.
        QCOMPARE(slider->end(), 16.0);
        QCOMPARE(slider->start(), 16.0);
        // One signal each for Right, PageUp, Left and Home. Moving between the handles with Tab
        // changes no value and sends none.
        QCOMPARE(spy.size(), 4);
        // The signal carries start first and end second, both of them even when just one has
        // moved.
        QCOMPARE(spy.last().at(0).toDouble(), 16.0);
        QCOMPARE(spy.last().at(1).toDouble(), 16.0);
        QTest::keyClick(slider, Qt::Key_Tab);
        // With the end handle current, the next Tab leaves the slider for the following widget.
        QVERIFY(after->hasFocus());
    }

    // A press picks the handle nearer to it and moves that one to the pressed place; a drag keeps
    // hold of the handle it began with.
    void rangeSliderMouseMovesTheNearestHandle()
    {
        RangeSlider slider(140, 200, 60);
        // With 24 pixels of margin on each side, 60 pixels remain for the 60 centimetres from 140
        // to 200, so an offset from x0 reads directly as centimetres above 140.
        slider.resize(60 + 48, 60); // one pixel per centimetre between the end margins
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        const int y = slider.height() / 2 + 8;
        const int x0 = 24; // the track starts after the label margin
        // The press falls on 190, which is 10 from the end handle at 200 and 50 from the start
        // handle at 140, so the end handle moves.
        QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(x0 + 50, y));
        QCOMPARE(slider.end(), 190.0);
        QCOMPARE(slider.start(), 140.0);
        // The press falls on 150, now 10 from the start handle and 40 from the end handle at 190,
        // so the start handle moves.
        QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(x0 + 10, y));
        QCOMPARE(slider.start(), 150.0);
        // Drag the start handle past the end one: it stops there.
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(x0 + 10, y));
        // Built by hand so that it says the left button is held: a move changes no button, hence
        // NoButton first, while LeftButton in the held set makes it a drag. The target is 198,
        // beyond the end handle at 190.
        QMouseEvent move(QEvent::MouseMove, QPointF(x0 + 58, y),
                         slider.mapToGlobal(QPointF(x0 + 58, y)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &move);
        QCOMPARE(slider.start(), 190.0);
        // Releasing at 198 must not move either handle again.
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(x0 + 58, y));
        QCOMPARE(slider.start(), 190.0);
        QCOMPARE(slider.end(), 190.0);
        // Handles on top of each other: a press to the right takes the end handle.
        QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(x0 + 60, y));
        // Both handles stood at 190, equally near to the press at 200. Moving the end one is the
        // choice that keeps start at or below end.
        QCOMPARE(slider.end(), 200.0);
        QCOMPARE(slider.start(), 190.0);
    }

    // ---- filters sheet ----

    void sheetPresentationFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("899 bottom sheet") << 899;
        QTest::newRow("900 side panel") << 900;
    }
    // Below 900 the sheet rises from the bottom edge; from 900 on it is a panel 380 wide along the
    // right side. Either way, Escape gives an empty result.
    void sheetPresentationFollowsTheWidth()
    {
        QFETCH(int, width);
        Stage st(QSize(width, 800));
        // The sheet is there as soon as the call returns. The task has to be kept, since it is
        // what later delivers the result.
        auto task =
            mostrarFiltros(st.nav->top(), PersonasFiltro::porDefecto(), personas(), grupos());
        QWidget *sheet = st.sheet();
        QVERIFY(sheet);
        const QSize nav = st.nav->size();
        // The sheet slides into place, so its position is retried until it comes to rest at the
        // edge.
        if (width < 900) {
            // 92 % of the height from the bottom edge, less the drag handle's strip.
            QTRY_COMPARE(sheet->mapTo(st.nav, QPoint(0, sheet->height())).y(), nav.height());
            // For a navigator 800 high the limit is 736, and the next line allows down to 720 for
            // the strip above the sheet.
            QVERIFY(sheet->height() <= int(nav.height() * 0.92));
            QVERIFY(sheet->height() >= int(nav.height() * 0.92) - 16);
            // At 899 the width is capped at 640; a navigator narrower than that would be filled
            // across.
            QCOMPARE(sheet->width(), std::min(nav.width(), 640));
        } else {
            QTRY_COMPARE(sheet->mapTo(st.nav, QPoint(sheet->width(), 0)).x(), nav.width());
            QCOMPARE(sheet->width(), 380);
            QCOMPARE(sheet->height(), nav.height());
        }
        // Escape closes it without a result.
        QTest::keyClick(st.window.get(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(task), std::optional<PersonasFiltro>());
    }

    // ---- the sheet made ahead ----
    void sheetMadeAheadShowsWhatANewOneShows_data()
    {
        QTest::addColumn<PersonasFiltro>("f");
        QTest::newRow("no filter") << PersonasFiltro::porDefecto();
        QTest::newRow("role and no group") << filtro([](PersonasFiltroCambios &c) {
            c.rol = QStringLiteral("modelo");
            c.sinGrupo = true;
        });
        QTest::newRow("height range") << filtro([](PersonasFiltroCambios &c) {
            c.estatura = RangoNum{160, 180};
        });
        QTest::newRow("age range and minors") << filtro([](PersonasFiltroCambios &c) {
            c.rangoEdad = RangoNum{15, 30};
            c.edad = QStringLiteral("menor");
        });
        QTest::newRow("groups, eyes and division") << filtro([](PersonasFiltroCambios &c) {
            c.grupos = QList<qint64>{1, 3};
            c.ojos = QStringList{QStringLiteral("Verdes")};
            c.division = QStringList{QStringLiteral("Mujer")};
        });
        // False is a choice here and not the same as unset, so one field of each kind is used.
        QTest::newRow("yes and no") << filtro([](PersonasFiltroCambios &c) {
            c.newFace = true;
            c.viaja = false;
        });
        QTest::newRow("search text") << filtro([](PersonasFiltroCambios &c) {
            c.texto = QStringLiteral("a");
            c.foto = QStringLiteral("con");
        });
    }
    // A sheet made ahead and opened on a filter shows every text, choice and slider as a
    // sheet made at that moment does, and "Ver" hands back the same filter.
    void sheetMadeAheadShowsWhatANewOneShows()
    {
        QFETCH(PersonasFiltro, f);
        Stage st(QSize(1000, 800));
        // The same index goes to the preparation and to both openings. A sheet made for another
        // list would not be used, as a later test shows.
        const auto indice = std::make_shared<const PersonasIndice>(personas());
        // The null argument means there is no earlier sheet to keep. QPointer turns null by itself
        // when the sheet is deleted, so it can still be compared after closing.
        QPointer<QWidget> hecha = prepararFiltros(st.nav->top(), nullptr, indice, grupos());
        QVERIFY(hecha);
        QVERIFY(!hecha->isVisible());
        QVERIFY(!st.sheet());
        // What a sheet shows, by the names of its parts.
        const auto estado = [&st] {
            QStringList out;
            QWidget *s = st.sheet();
            if (!s)
                return out;
            for (auto *b : s->findChildren<QAbstractButton *>())
                out << QStringLiteral("%1 %2 %3")
                           .arg(b->objectName(), b->text())
                           .arg(b->isChecked());
            for (auto *l : s->findChildren<QLabel *>())
                out << QStringLiteral("%1 %2").arg(l->objectName(), l->text());
            for (auto *r : s->findChildren<RangeSlider *>())
                out << QStringLiteral("%1 %2 %3")
                           .arg(r->objectName())
                           .arg(r->start())
                           .arg(r->end());
            return out;
        };
        const auto ver = [&st] {
            auto *b = st.child<QAbstractButton>(QStringLiteral("verButton"));
            QVERIFY(b);
            QTest::mouseClick(b, Qt::LeftButton);
        };

        // Passing the prepared sheet in makes the opening use it instead of making one; the next
        // line checks that it is the same widget.
        auto task = mostrarFiltros(st.nav->top(), f, indice, grupos(), hecha);
        QCOMPARE(st.sheet(), hecha.data());
        QTRY_VERIFY(hecha->isVisible());
        // Taken before "Ver" is pressed, because closing does away with the sheet.
        const QStringList ahead = estado();
        ver();
        const std::optional<PersonasFiltro> aheadResult = QCoro::waitFor(task);
        // The second sheet has the same object name, so the first must be gone before lookups by
        // name can mean the new one.
        QTRY_VERIFY(!st.sheet());

        auto fresh = mostrarFiltros(st.nav->top(), f, indice, grupos());
        QVERIFY(st.sheet() && st.sheet() != hecha);
        QTRY_VERIFY(st.sheet()->isVisible());
        QCOMPARE(ahead, estado());
        ver();
        QCOMPARE(aheadResult, QCoro::waitFor(fresh));
        // Two empty results would also compare equal above, so this makes sure that a filter
        // really came back.
        QVERIFY(aheadResult);
    }

    // Made ahead, then set ahead to the filter in force when it changes, the sheet is kept and
    // opens on that filter showing what a sheet made at that moment shows.
    void sheetSetAheadToTheFilterInForceShowsWhatANewOneShows_data()
    {
        sheetMadeAheadShowsWhatANewOneShows_data();
    }
    // Here the filter is handed over during preparation, before the opening, and the sheet is
    // closed with Escape instead of "Ver". What it shows must still match a new sheet opened on
    // the same filter.
    void sheetSetAheadToTheFilterInForceShowsWhatANewOneShows()
    {
        QFETCH(PersonasFiltro, f);
        Stage st(QSize(1000, 800));
        const auto indice = std::make_shared<const PersonasIndice>(personas());
        QPointer<QWidget> hecha = prepararFiltros(st.nav->top(), nullptr, indice, grupos());
        // The sheet is made in parts as events run. Waiting for the footer button means the filter
        // is then set on a sheet built that far, not on one barely begun.
        QTRY_VERIFY(hecha->findChild<QAbstractButton *>(QStringLiteral("verButton")));
        // Given an existing sheet that still fits and a new filter, the call returns that same
        // sheet, still hidden.
        QCOMPARE(prepararFiltros(st.nav->top(), hecha, indice, grupos(), f), hecha.data());
        QVERIFY(!hecha->isVisible());
        const auto estado = [&st] {
            QStringList out;
            for (auto *b : st.sheet()->findChildren<QAbstractButton *>())
                out << QStringLiteral("%1 %2 %3")
                           .arg(b->objectName(), b->text())
                           .arg(b->isChecked());
            for (auto *l : st.sheet()->findChildren<QLabel *>())
                out << QStringLiteral("%1 %2").arg(l->objectName(), l->text());
            for (auto *r : st.sheet()->findChildren<RangeSlider *>())
                out << QStringLiteral("%1 %2 %3")
                           .arg(r->objectName())
                           .arg(r->start())
                           .arg(r->end());
            return out;
        };
        auto task = mostrarFiltros(st.nav->top(), f, indice, grupos(), hecha);
        QCOMPARE(st.sheet(), hecha.data());
        QTRY_VERIFY(hecha->isVisible());
        const QStringList ahead = estado();
        QTest::keyClick(st.window.get(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(task), std::optional<PersonasFiltro>());
        QTRY_VERIFY(!st.sheet());

        auto fresh = mostrarFiltros(st.nav->top(), f, indice, grupos());
        QTRY_VERIFY(st.sheet() && st.sheet()->isVisible());
        QCOMPARE(ahead, estado());
        QTest::keyClick(st.window.get(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(fresh), std::optional<PersonasFiltro>());
    }

    // The row values pick the branch in the test: "lista" and "grupos" are named there, and
    // "ancho" falls to the last one.
    void sheetMadeAheadIsLeftWhenItNoLongerServes_data()
    {
        QTest::addColumn<QString>("cambio");
        QTest::newRow("another list") << QStringLiteral("lista");
        QTest::newRow("other groups") << QStringLiteral("grupos");
        QTest::newRow("narrow window") << QStringLiteral("ancho");
    }
    // Made for a list, groups and window width that are no longer those of the opening: a new
    // sheet opens in its place, from the list and groups now, and the old one goes.
    void sheetMadeAheadIsLeftWhenItNoLongerServes()
    {
        QFETCH(QString, cambio);
        Stage st(QSize(1000, 800));
        auto indice = std::make_shared<const PersonasIndice>(personas());
        QList<boost::json::object> gs = grupos();
        QPointer<QWidget> hecha = prepararFiltros(st.nav->top(), nullptr, indice, gs);
        QVERIFY(hecha);
        // Kept while it serves.
        QCOMPARE(prepararFiltros(st.nav->top(), hecha, indice, gs), hecha.data());
        // A new index over Ana and Laura alone, which is why the sheet that opens must say 2
        // people.
        if (cambio == QLatin1String("lista"))
            indice = std::make_shared<const PersonasIndice>(personas().mid(0, 2));
        else if (cambio == QLatin1String("grupos"))
            gs.removeLast();
        else
            st.window->resize(600, 800);
        // A resize reaches the navigator through its layout, so the opening waits until both
        // widths agree; in the other two rows they already do.
        QTRY_VERIFY(st.nav->width() == st.window->width());
        auto task = mostrarFiltros(st.nav->top(), PersonasFiltro::porDefecto(), indice, gs, hecha);
        QVERIFY(st.sheet() && st.sheet() != hecha);
        // The unused sheet is deleted during the opening or soon after, which the QPointer shows
        // by turning null.
        QTRY_VERIFY(!hecha);
        if (cambio == QLatin1String("lista"))
            QCOMPARE(st.text("verButton"), QStringLiteral("Ver 2 personas"));
        if (cambio == QLatin1String("grupos"))
            QVERIFY(!st.child<QAbstractButton>(QStringLiteral("grupoChip_3")));
        if (cambio == QLatin1String("ancho"))
            // A bottom sheet: the full width of the narrow window.
            QTRY_COMPARE(st.sheet()->width(), st.nav->width());
        QTest::keyClick(st.window.get(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(task), std::optional<PersonasFiltro>());
    }

    // A sheet made ahead is made a part at a time; when the list changes in the middle, that
    // one stops and goes, and the sheet that opens is made for the new list whole: its counts,
    // its options and what "Ver" shows are the new list's.
    void sheetMadeAheadForAListThatChangesMidwayOpensOnTheNewList()
    {
        Stage st(QSize(1000, 800));
        // This list has no city, so a city chip later on can have come from the new list alone.
        const auto antes = std::make_shared<const PersonasIndice>(personas(false));
        QPointer<QWidget> primera = prepararFiltros(st.nav->top(), nullptr, antes, grupos());
        QVERIFY(primera);
        // Part of it made, not all.
        QTRY_VERIFY(primera->findChild<QAbstractButton *>(QStringLiteral("chip_rol_modelo")));
        // The role chips are made before the footer button, so having one without the other proves
        // that the work is under way and not finished.
        QVERIFY(!primera->findChild<QAbstractButton *>(QStringLiteral("verButton")));

        // Ana, Laura and Sofía, with Ana's city this time.
        const auto despues = std::make_shared<const PersonasIndice>(personas(true).mid(0, 3));
        QPointer<QWidget> segunda = prepararFiltros(st.nav->top(), primera, despues, grupos());
        QVERIFY(segunda && segunda != primera);
        QTRY_VERIFY(!primera);
        QTRY_VERIFY(segunda->findChild<QAbstractButton *>(QStringLiteral("verButton")));
        QVERIFY(!segunda->isVisible());

        auto task =
            mostrarFiltros(st.nav->top(), PersonasFiltro::porDefecto(), despues, grupos(), segunda);
        QCOMPARE(st.sheet(), segunda.data());
        QTRY_VERIFY(segunda->isVisible());
        QCOMPARE(st.text("verButton"), QStringLiteral("Ver 3 personas"));
        // The expected count is asked of the new index itself: Ana and Sofía are the models, so
        // the chip reads "Modelos · 2".
        const PersonasConteos c = despues->conteos(PersonasFiltro::porDefecto());
        QCOMPARE(st.text("chip_rol_modelo"), QStringLiteral("Modelos · %1").arg(c.modelos));
        QCOMPARE(st.text("chip_ciudad_Medellín"), QStringLiteral("Medellín · 1"));
        // Exactly one role chip: parts built twice, or left from an interrupted build, would show
        // as a second one.
        QCOMPARE(
            st.sheet()->findChildren<QAbstractButton *>(QStringLiteral("chip_rol_modelo")).size(),
            1);
        st.click("chip_rol_modelo");
        QCOMPARE(st.text("verButton"),
                 QStringLiteral("Ver %1 persona%2").arg(c.modelos).arg(c.modelos == 1 ? "" : "s"));
        st.click("verButton");
        const auto r = QCoro::waitFor(task);
        QVERIFY(r);
        QCOMPARE(r->rol(), std::optional<QString>(QStringLiteral("modelo")));
    }

    // Follows one sheet through a chain of choices. Each chip counts the people left by the other
    // criteria and ignores the choice in its own section, while the footer applies them all.
    void sheetCountsFollowTheWorkingCopy()
    {
        Stage st(QSize(1000, 800));
        auto task =
            mostrarFiltros(st.nav->top(), PersonasFiltro::porDefecto(), personas(), grupos());
        QVERIFY(st.sheet());
        QCOMPARE(st.text("filtrosTitulo"), QStringLiteral("Filtros"));
        QCOMPARE(st.text("resumenLabel"), QStringLiteral("Sin filtros"));
        QCOMPARE(st.text("verButton"), QStringLiteral("Ver 5 personas"));
        // Ana, Sofía and Pedro. Sofía is a student too, so the role counts add up to 6 for five
        // people.
        QCOMPARE(st.text("chip_rol_modelo"), QStringLiteral("Modelos · 3"));
        QCOMPARE(st.text("chip_rol_estudiante"), QStringLiteral("Estudiantes · 2"));
        QCOMPARE(st.text("chip_rol_sin_rol"), QStringLiteral("Sin rol · 1"));
        // Juan is the one record without a group id.
        QCOMPARE(st.text("chip_sinGrupo"), QStringLiteral("Sin grupo · 1"));
        QCOMPARE(st.text("chip_soloActivos"), QStringLiteral("Solo activos"));
        // "Hombre" and "hombre" fall under one chip, as do the two spellings of "Mujer" and of
        // "Verdes".
        QCOMPARE(st.text("chip_division_Hombre"), QStringLiteral("Hombre · 2"));
        QCOMPARE(st.text("chip_division_Mujer"), QStringLiteral("Mujer · 2"));
        QCOMPARE(st.text("chip_foto_con"), QStringLiteral("Con foto · 2"));
        // Ana alone has an activation date, which leaves the other four.
        QCOMPARE(st.text("chip_portal_no"), QStringLiteral("Sin activar · 4"));
        QCOMPARE(st.text("chip_color_ojos_Verdes"), QStringLiteral("Verdes · 2"));
        // Only exactly true counts as a minor here; the criterion itself accepts 1 and "1".
        QCOMPARE(st.text("chip_edad_menor"), QStringLiteral("Menores · 1"));
        // Everyone not counted as a minor, so the two chips add up to five.
        QCOMPARE(st.text("chip_edad_mayor"), QStringLiteral("Mayores · 4"));

        st.click("chip_rol_modelo");
        QVERIFY(st.child<QPushButton>("chip_rol_modelo")->isChecked());
        QCOMPARE(st.text("resumenLabel"), QStringLiteral("1 filtro activo"));
        QCOMPARE(st.text("verButton"), QStringLiteral("Ver 3 personas"));
        QCOMPARE(st.text("chip_rol_estudiante"),
                 QStringLiteral("Estudiantes · 2")); // own dimension
        // Among the three models, Pedro is the one man and Ana and Sofía are the two women.
        QCOMPARE(st.text("chip_division_Hombre"), QStringLiteral("Hombre · 1"));
        QCOMPARE(st.text("chip_division_Mujer"), QStringLiteral("Mujer · 2"));

        // One choice: "Estudiantes" replaces "Modelos".
        st.click("chip_rol_estudiante");
        QVERIFY(!st.child<QPushButton>("chip_rol_modelo")->isChecked());
        QVERIFY(st.child<QPushButton>("chip_rol_estudiante")->isChecked());
        QCOMPARE(st.text("verButton"), QStringLiteral("Ver 2 personas"));
        // A second click on the chosen chip takes the choice back.
        st.click("chip_rol_estudiante");
        QCOMPARE(st.text("resumenLabel"), QStringLiteral("Sin filtros"));

        // Active and graduated groups exclude each other, so the second click switches the first
        // off. The third click clears both, so they do not affect the counts below.
        st.click("chip_soloActivos");
        st.click("chip_soloGraduados");
        QVERIFY(!st.child<QPushButton>("chip_soloActivos")->isChecked());
        QVERIFY(st.child<QPushButton>("chip_soloGraduados")->isChecked());
        st.click("chip_soloGraduados");

        st.click("chip_edad_menor");
        // Laura has true, Sofía 1 and Juan "1". All three pass the criterion although the chip
        // counted one.
        QCOMPARE(st.text("verButton"), QStringLiteral("Ver 3 personas"));
        st.click("chip_division_Hombre");
        st.click("chip_color_ojos_Verdes");
        QCOMPARE(st.text("resumenLabel"), QStringLiteral("3 filtros activos"));
        // Of those minors Juan is the one man, and his eyes are "Cafés", so asking for "Verdes"
        // leaves nobody.
        QCOMPARE(st.text("verButton"), QStringLiteral("Ver 0 personas"));

        st.click("tri_newFace_si");
        // "Ver" still works with nobody left and hands back the filter as chosen.
        st.click("verButton");
        const std::optional<PersonasFiltro> r = QCoro::waitFor(task);
        QVERIFY(r);
        QCOMPARE(r->edad(), std::optional<QString>(QStringLiteral("menor")));
        QCOMPARE(r->division(), QStringList{QStringLiteral("Hombre")});
        QCOMPARE(r->ojos(), QStringList{QStringLiteral("Verdes")});
        QCOMPARE(r->newFace(), std::optional<bool>(true));
        // Choices that were made and taken back along the way must leave no trace in the result.
        QVERIFY(!r->soloGraduados() && !r->soloActivos() && !r->rol());
    }

    // The sheet styles its chips and segments from one style sheet of its own, which makes
    // opening it cheap: no chip or segment carries one, and a chosen chip, an unchosen one
    // and a chosen segment are drawn in the sheet's colours in both themes, also after a
    // switch while it is open.
    void sheetStylesItsPartsFromOneStyleSheet()
    {
        Stage st(QSize(1000, 800));
        auto task =
            mostrarFiltros(st.nav->top(), PersonasFiltro::porDefecto(), personas(), grupos());
        QVERIFY(st.sheet());
        settle();
        // At rest: a part still sliding in may lie outside the window and grab as nothing.
        QTRY_COMPARE(st.sheet()->mapTo(st.nav, QPoint(st.sheet()->width(), 0)).x(),
                     st.nav->width());
        for (QPushButton *b : st.sheet()->findChildren<QPushButton *>())
            QVERIFY2(b->styleSheet().isEmpty(), qPrintable(b->objectName()));
        st.click("chip_rol_modelo");
        st.click("tri_viaja_si");
        // The theme belongs to the whole application, so the mode in force is kept here and put
        // back at the end for the tests that follow.
        const ThemeMode before = AppTheme::mode();
        // Light comes round again last, so the switch is tried in both directions on the same open
        // sheet.
        for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::Light}) {
            AppTheme::apply(*qApp, mode);
            settle();
            // Taken after each switch, because the expected colours have to be those of the theme
            // now in force.
            const Palette &p = AppTheme::of(st.sheet());
            // The colour seen when c is painted over the surface with opacity a: at 0.18, each
            // channel is 82 % surface and 18 % gold.
            const auto over = [&](const QColor &c, qreal a) {
                return QColor::fromRgbF(p.surface.redF() * (1 - a) + c.redF() * a,
                                        p.surface.greenF() * (1 - a) + c.greenF() * a,
                                        p.surface.blueF() * (1 - a) + c.blueF() * a);
            };
            // Scrolls the part into view before grabbing it, since what lies outside the scroll
            // area is not drawn. The pixel is taken at mid width, 3 rows from the top, to hit the
            // fill and miss the border and the text.
            const auto inside = [&](const char *name) {
                auto *b = st.child<QPushButton>(QString::fromLatin1(name));
                st.child<QScrollArea>(QStringLiteral("filtrosScroll"))->ensureWidgetVisible(b);
                settle();
                const QImage img =
                    st.window->grab(QRect(b->mapTo(st.window.get(), QPoint(0, 0)), b->size()))
                        .toImage();
                return img.pixelColor(img.width() / 2, 3);
            };
            // Adds up the differences of the three channels to allow for rounding when blending:
            // 3, 4 and 4 make 11 and pass, 4 each make 12 and fail.
            const auto near = [](const QColor &a, const QColor &b) {
                return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                           std::abs(a.blue() - b.blue()) <
                       12;
            };
            QVERIFY(near(inside("chip_rol_modelo"), over(p.gold, 0.18)));
            QVERIFY(near(inside("chip_rol_estudiante"), p.surface));
            QVERIFY(near(inside("tri_viaja_si"), over(p.gold, 0.18)));
            QVERIFY(near(inside("tri_viaja_todos"), p.surface));
        }
        AppTheme::apply(*qApp, before);
    }

    // An age range narrows the footer's total, while the chip counts go on as if no range were
    // set.
    void sheetRangesMoveTheFooterButNotTheCounts()
    {
        Stage st(QSize(1000, 800));
        auto task =
            mostrarFiltros(st.nav->top(), PersonasFiltro::porDefecto(), personas(), grupos());
        // Both pointers are used to the end of the test, so the sheet has to keep these widgets
        // while its values change.
        auto *check = st.child<QCheckBox>("rangoEdadCheck");
        auto *slider = st.child<RangeSlider>("rangoEdadSlider");
        QVERIFY(check && slider);
        QVERIFY(!check->isChecked());
        QCOMPARE(check->text(), QStringLiteral("Rango de edad: cualquiera"));
        QCOMPARE(st.child<QCheckBox>("rangoEstaturaCheck")->text(),
                 QStringLiteral("Rango de estatura: cualquiera"));
        QCOMPARE(slider->start(), 5.0);
        QCOMPARE(slider->end(), 60.0);

        slider->setFocus();
        // Thirteen steps of 1 from 5 bring the start to 18.
        for (int i = 0; i < 13; ++i)
            QTest::keyClick(slider, Qt::Key_Right);
        slider->setCurrentHandle(RangeSlider::Handle::End);
        // Thirty-five steps down from 60 bring the end to 25.
        for (int i = 0; i < 35; ++i)
            QTest::keyClick(slider, Qt::Key_Left);
        // Moving a handle switches the range on by itself; nobody clicked the box.
        QVERIFY(check->isChecked());
        QCOMPARE(check->text(), QStringLiteral("Rango de edad: 18 – 25 años"));
        QCOMPARE(st.text("resumenLabel"), QStringLiteral("1 filtro activo"));
        // Sofía at 18 is the one person from 18 to 25: Juan is 17 and Ana 26. The text turns
        // singular.
        QCOMPARE(st.text("verButton"), QStringLiteral("Ver 1 persona"));
        // Still all three models, though Sofía alone of them is within the range.
        QCOMPARE(st.text("chip_rol_modelo"), QStringLiteral("Modelos · 3"));

        // Off leaves the slider where it is; on again takes its position.
        check->click();
        QCOMPARE(check->text(), QStringLiteral("Rango de edad: cualquiera"));
        QCOMPARE(st.text("verButton"), QStringLiteral("Ver 5 personas"));
        QCOMPARE(slider->start(), 18.0);
        check->click();
        QCOMPARE(st.text("verButton"), QStringLiteral("Ver 1 persona"));
        st.click("verButton");
        const auto r = QCoro::waitFor(task);
        QVERIFY(r);
        QCOMPARE(r->rangoEdad(), std::optional<RangoNum>(RangoNum{18, 25}));
        // The height range was not touched, so it comes back unset and not as its full width.
        QVERIFY(!r->estatura());
    }

    // First discards a change by closing the sheet, then reopens it on the same filter to clear
    // everything and accept.
    void sheetOpensWithTheFilterInForceAndClosesWithoutResult()
    {
        Stage st(QSize(500, 800));
        const PersonasFiltro f = filtro([](auto &c) {
            c.texto = QStringLiteral("a");
            c.estatura = RangoNum{160, 175};
            c.rol = QStringLiteral("modelo");
            c.orden = OrdenPersonas::estatura;
            c.desc = true;
        });
        auto task = mostrarFiltros(st.nav->top(), f, personas(), grupos());
        auto *check = st.child<QCheckBox>("rangoEstaturaCheck");
        QVERIFY(check && check->isChecked());
        QCOMPARE(check->text(), QStringLiteral("Rango de estatura: 160 – 175 cm"));
        // Role and height make 2; the text and the order are set as well but are not counted.
        QCOMPARE(st.text("resumenLabel"), QStringLiteral("2 filtros activos"));
        st.click("chip_foto_con");
        QCOMPARE(st.text("resumenLabel"), QStringLiteral("3 filtros activos"));
        st.click("cerrarButton");
        // The added photo criterion is dropped with the sheet, since closing gives no filter at
        // all.
        QCOMPARE(QCoro::waitFor(task), std::optional<PersonasFiltro>());

        // "Limpiar todo" then "Ver": no criteria, the text and order kept.
        auto again = mostrarFiltros(st.nav->top(), f, personas(), grupos());
        // "foto" matches group 2 and hides the chip of group 1, whose return below shows that
        // clearing also resets the group search.
        st.child<QLineEdit>("grupoBusqueda")->setText(QStringLiteral("foto"));
        st.click("limpiarTodoButton");
        QCOMPARE(st.child<QLineEdit>("grupoBusqueda")->text(), QString());
        QVERIFY(st.child<QPushButton>("grupoChip_1"));
        QVERIFY(!st.child<QCheckBox>("rangoEstaturaCheck")->isChecked());
        // Clearing switches the range off but leaves the handle at 160, as unticking the box does.
        QCOMPARE(st.child<RangeSlider>("rangoEstaturaSlider")->start(), 160.0);
        QCOMPARE(st.text("resumenLabel"), QStringLiteral("Sin filtros"));
        st.click("verButton");
        const auto r = QCoro::waitFor(again);
        QVERIFY(r);
        QCOMPARE(r->activos(), 0);
        // Text and order cannot be changed in the sheet, so they must pass through it from the
        // filter it was opened with.
        QCOMPARE(r->texto(), QStringLiteral("a"));
        QCOMPARE(r->orden(), OrdenPersonas::estatura);
        QVERIFY(r->desc());
    }

    // Besides the chips, each row says which of the two headings should appear: a heading is left
    // out when no group under it matches.
    void sheetGroupSearch_data()
    {
        QTest::addColumn<QString>("busqueda");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("activos");
        QTest::addColumn<bool>("graduados");
        // An empty search shows all three groups, with 1 and 3 under active and 2 under graduated.
        QTest::newRow("all") << QString()
                             << QStringList{"grupoChip_1", "grupoChip_2", "grupoChip_3"} << true
                             << true;
        QTest::newRow("accent and case")
            << QStringLiteral("FOTO") << QStringList{"grupoChip_2"} << false << true;
        // graduado "1" as text is not graduated.
        QTest::newRow("text one") << QStringLiteral("actu") << QStringList{"grupoChip_3"} << true
                                  << false;
        QTest::newRow("none") << QStringLiteral("zzz") << QStringList{} << false << false;
    }
    void sheetGroupSearch()
    {
        QFETCH(QString, busqueda);
        QFETCH(QStringList, chips);
        QFETCH(bool, activos);
        QFETCH(bool, graduados);
        Stage st(QSize(1000, 800));
        auto task =
            mostrarFiltros(st.nav->top(), PersonasFiltro::porDefecto(), personas(), grupos());
        auto *field = st.child<QLineEdit>("grupoBusqueda");
        QVERIFY(field);
        QCOMPARE(field->placeholderText(), QStringLiteral("Buscar grupo…"));
        // Typing an empty text sends no keys, so the first row checks the sheet as it opens.
        QTest::keyClicks(field, busqueda);
        settle();
        QStringList shown;
        for (auto *b : st.sheet()->findChildren<QPushButton *>()) {
            if (b->objectName().startsWith(QStringLiteral("grupoChip_")))
                shown.append(b->objectName());
        }
        // The chips are split under two headings, so they may not be found in id order. Sorting
        // makes the comparison depend on which chips are shown and not on where.
        shown.sort();
        QCOMPARE(shown, chips);
        QCOMPARE(st.child<QLabel>("gruposActivosTitulo") != nullptr, activos);
        QCOMPARE(st.child<QLabel>("gruposGraduadosTitulo") != nullptr, graduados);
        if (activos)
            QCOMPARE(st.text("gruposActivosTitulo"), QStringLiteral("ACTIVOS"));
        if (graduados)
            QCOMPARE(st.text("gruposGraduadosTitulo"), QStringLiteral("GRADUADOS"));
        if (chips.contains(QStringLiteral("grupoChip_1"))) {
            // Ana and Sofía belong to group 1.
            QCOMPARE(st.text("grupoChip_1"), QStringLiteral("Pasarela 2024 · 2"));
            st.click("grupoChip_1");
            QVERIFY(st.child<QPushButton>("grupoChip_1")->isChecked());
            QCOMPARE(st.text("verButton"), QStringLiteral("Ver 2 personas"));
            QCOMPARE(st.text("grupoChip_2"), QStringLiteral("Fotografía · 1")); // own dimension
        }
        // Typing in the group search keeps the field's focus.
        QVERIFY(field == st.child<QLineEdit>("grupoBusqueda"));
        st.click("cerrarButton");
        // Waits for the task to end while the window and navigator it works on still exist; both
        // go when the test returns.
        QCoro::waitFor(task);
    }

    // A section for free values, such as city or skin tone, appears only when someone in the list
    // has such a value.
    void valueSectionsWithoutValuesAreLeftOut()
    {
        Stage st(QSize(1000, 800));
        auto task =
            mostrarFiltros(st.nav->top(), PersonasFiltro::porDefecto(), personas(false), grupos());
        // Without the city no record has "ciudad", and none has a skin tone. Pedro's "Negro" alone
        // is enough to bring up the hair section.
        QWidget *sheet = st.sheet();
        QVERIFY(sheet);
        QStringList titulos;
        for (auto *l : sheet->findChildren<QLabel *>())
            titulos.append(l->text());
        QVERIFY(!titulos.contains(QStringLiteral("CIUDAD")));
        QVERIFY(titulos.contains(QStringLiteral("COLOR DE OJOS")));
        QVERIFY(titulos.contains(QStringLiteral("COLOR DE CABELLO")));
        QVERIFY(!titulos.contains(QStringLiteral("TONO DE PIEL")));
        st.click("cerrarButton");
        QCoro::waitFor(task);

        // The same opening with Ana's city back shows that the section was missing because of the
        // data. Her "medellín" appears with a capital, both in the text and in the chip's object
        // name.
        Stage st2(QSize(1000, 800));
        auto t2 =
            mostrarFiltros(st2.nav->top(), PersonasFiltro::porDefecto(), personas(true), grupos());
        QCOMPARE(st2.text("chip_ciudad_Medellín"), QStringLiteral("Medellín · 1"));
        st2.click("cerrarButton");
        QCoro::waitFor(t2);
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc code is included below, where
// the whole class is known.
BRIVANA_TEST_MAIN(TestPersonasFiltrosUi)
#include "tst_personas_filtros_ui.moc"
