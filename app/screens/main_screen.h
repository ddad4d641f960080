#pragma once

// The frame every signed-in staff user works in: the staff sections (six, or seven for an
// administrator), one shown at a time, a drawer (wide windows) or a bottom bar (narrow
// windows) to switch between them, the theme switch and the sign-out.
//
// All sections the user may see are built together and stay alive while hidden; crossing
// the 900-pixel breakpoint disposes them and builds them anew in the other layout, still
// showing the same section.

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

namespace brivana {

class MainScreen : public QWidget {
    Q_OBJECT

public:
    // The people section's index, as the start section stored in the preferences.
    static constexpr int kPersonasSection = 1;

    explicit MainScreen(QWidget *parent = nullptr);
    ~MainScreen() override;

    // What is shown: the position in the visible list and its section index (0 "Inicio"
    // ... 6 "Ajustes").
    int position() const { return _idx; }
    int sectionIndex() const { return _allIdx(); }
    QList<int> visibleIndices() const { return _shown; }
    QString title() const;
    // The section widgets of the current layout, in the order of visibleIndices(); empty
    // before the shell is first shown. Builds any not built yet.
    QList<QWidget *> sections();
    QWidget *currentSection() const;
    // Which layout is built; none before the shell is first shown.
    std::optional<bool> isNarrowLayout() const { return _narrow; }
    // The bottom-bar slot lit for the shown section (0 "Inicio" ... 4 "Más").
    int litSlot() const { return _mobileNavSlot(); }

    bool isDrawerOpen() const;
    void openDrawer();
    void closeDrawer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Chrome;

    QList<int> _visibleIndices() const;
    int _posOf(int index) const;
    int _allIdx() const;
    int _mobileNavSlot() const;
    void _pingSection(int index);
    void _applyStartTab();
    void _onNavRequest();
    QCoro::Task<void> _logout();

    // Shows the section at `position` (and reloads `index` when given).
    void _show(int position, std::optional<int> pingIndex = std::nullopt);
    void _ensureLayout();
    void _build(bool narrow);
    QWidget *_buildWide();
    QWidget *_buildMobile();
    void _buildDrawer(QWidget *parent);
    QWidget *_buildStack(QWidget *parent);
    void _buildSection(int position);
    void _buildPending();
    void _buildNextPending();
    void _buildDrawerItems();
    void _onAuthChanged();
    void _syncSections();
    void _refresh();

    int _idx = 0;
    // The section indices that _idx is a position in and the sections were built from.
    QList<int> _shown;
    std::optional<bool> _narrow;
    QList<QWidget *> _sections;
    // Positions whose section is still a placeholder: only the shown one is built before
    // the first frame, the others one per pass of the event loop after it.
    QList<int> _pending;
    std::unique_ptr<Chrome> _ui;
};

} // namespace brivana
