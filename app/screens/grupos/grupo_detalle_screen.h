#pragma once

// One group on a route of its own: an app bar with its name, four tabs over one read of the
// group (students, classes, attendance, grades) and a floating button that follows the tab.
// The class form and deletion and the attendance registration are operations of this screen;
// they reload it after a success.

#include "services/json.h"

#include <QWidget>

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace brivana {

namespace notas {
struct Resumen;
}

class GrupoDetalleScreen : public QWidget {
    Q_OBJECT
public:
    enum Tab { Estudiantes, Clases, Asistencias, Notas };

    // `grupo`: at least `id` and `nombre`.
    explicit GrupoDetalleScreen(json::Object grupo, QWidget *parent = nullptr);
    ~GrupoDetalleScreen() override;

    const json::Object &grupo() const { return _grupo; }
    const json::Object &data() const { return _data; }
    bool isLoading() const { return _loading; }
    QTabBar *tabs() const { return _tabs; }
    // The page of the selected tab; none while loading.
    QWidget *tabPage() const { return _page; }
    QPushButton *fab() const { return _fab; }

    QCoro::Task<void> load() { return _load(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static bool _canManageClases();

    QCoro::Task<void> _load();
    void _showSnack(const QString &text);
    void _buildTab();
    void _refreshFab();
    void _placeFab();
    QWidget *_crearTab(int tab);

    QCoro::Task<void> _showClaseForm(std::optional<json::Object> clase = std::nullopt);
    QCoro::Task<void> _confirmDeleteClase(json::Object clase);
    // The attendance sheet, on `fechaFija` or on the date it picks itself.
    QCoro::Task<void> _showRegistrarAsistencia(std::optional<QString> fechaFija = std::nullopt);

    json::Object _grupo;
    json::Object _data;
    // The grades tab's summaries of `_data`, worked out with its reading.
    std::shared_ptr<const QList<notas::Resumen>> _resumenes;
    bool _hayNotas = false;
    bool _loading = true;
    // Loads overlap; only the newest one's reply is taken.
    quint64 _loadSeq = 0;

    QLabel *_title = nullptr;
    QTabBar *_tabs = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_pageHost = nullptr;
    QWidget *_page = nullptr;
    QPushButton *_fab = nullptr;
};

} // namespace brivana
