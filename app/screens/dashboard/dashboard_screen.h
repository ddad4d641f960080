#pragma once

// The staff shell's home section: a greeting, the agency's figures, the class agenda of
// today and the coming week (each class opens its group), and quick access to sections.

#include "services/json.h"
#include "ui/refresh_tick.h"

#include <QTime>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brivana {

class FlowLayout;

namespace ui {
class PullToRefresh;
}

namespace dashboard::detail {
// "Buenos días" (0-11), "Buenas tardes" (12-17) or "Buenas noches" (18-23).
QString saludo(const QTime &hora);
// The first word of the user's `nombre`; "Usuario" without a user or a name.
QString nombreSaludo(const std::optional<json::Object> &usuario);
// The figure's text form; "--" when missing or null.
QString cifra(const json::Object &stats, std::string_view key);
// `grupos_graduados` and " graduados", 0 when missing.
QString notaGraduados(const json::Object &stats);
// `dia` and the day of the month of `fecha`, in upper case.
QString etiquetaDia(const json::Object &item);
// "enfoque: titulo" of each topic, joined by " · "; "Sin tema programado" without topics.
QString temasTexto(const json::Object &item);
// The agenda split, in order, into today's items (es_hoy exactly true) and the others.
std::pair<QList<json::Object>, QList<json::Object>> dividirAgenda(const json::Object &stats);
} // namespace dashboard::detail

// Opens a group's detail from an agenda row.
QCoro::Task<void> abrirGrupoDetalle(QWidget *context, json::Object grupo);

class DashboardScreen : public QWidget {
    Q_OBJECT

public:
    explicit DashboardScreen(QWidget *parent = nullptr);

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();

    bool isLoading() const { return _loading; }
    const json::Object &stats() const { return _stats; }
    ui::PullToRefresh *pullToRefresh() const { return _pull; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _build();
    QCoro::Task<void> _load();
    void _refresh();
    void _buildContenido();
    // The page of the figures, the agenda and the shortcuts, made when first shown.
    void _buildPage();
    void _buildFiguras();
    void _buildAgenda();
    void _buildAccesos();
    void _sizeTiles();
    QWidget *_fila(const json::Object &item, bool conDia);
    // A page made while hidden is styled, laid out and painted off screen a frame later.
    void _prepareLater();
    void _prepare();
    void _onExternalRefresh();

    bool _loading = true;
    json::Object _stats;
    quint64 _loadSeq = 0;
    int _accesosKey = -1;
    // The shortcuts are built once the screen has its size: before, every screen is narrow.
    bool _sized = false;
    // The figures and the agenda are made when first shown: while the first load runs only
    // the progress indicator shows, and a good reply makes them anew.
    bool _contenidoHecho = false;
    bool _preparePending = false;

    QStackedWidget *_body = nullptr;
    QScrollArea *_scroll = nullptr;
    ui::PullToRefresh *_pull = nullptr;
    QVBoxLayout *_content = nullptr;
    QLabel *_heading = nullptr;
    QLabel *_greeting = nullptr;
    QGridLayout *_figuras = nullptr;
    QWidget *_agenda = nullptr;
    QWidget *_accesos = nullptr;
    FlowLayout *_accesosFlow = nullptr;
};

} // namespace brivana
