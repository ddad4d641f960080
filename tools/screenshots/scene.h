#pragma once

// The screenshot tool's scenes: each is a name and a function that builds a widget for one
// theme and one window width. A scene file registers its scenes with a static
//   const bool registered = brivana::shots::addScene({...});
// and main.cpp renders every scene in both themes at both widths.

#include "services/auth_service.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace brivana::shots {

struct SceneContext {
    int width = 0;
    ThemeMode mode = ThemeMode::Dark;
    bool wide() const { return width >= 900; }

    // Filled in by the builder: a widget to focus once shown, steps to run once shown,
    // and how long to let animations run before the grab.
    QWidget *focus = nullptr;
    std::vector<std::function<void()>> afterShow;
    int settleMs = 0;
    // Runs after the grab: undoes what the scene changed beyond its own widgets.
    std::function<void()> restore;
};

struct Scene {
    QString name;
    std::function<QWidget *(SceneContext &)> build;
    // True: a whole window (390x844 or 1280x800); false: as tall as the content.
    bool fullWindow = false;
};

bool addScene(Scene scene);
const std::vector<Scene> &scenes();

// Runs the event loop for `ms` milliseconds.
void settle(int ms);
// Runs the event loop until `done` holds or `ms` milliseconds have passed.
bool waitUntil(const std::function<bool()> &done, int ms);
// The staff user the shell shows (the session itself stays the demo administrator's).
void showUser(const char *nombre, const char *rol);

} // namespace brivana::shots
