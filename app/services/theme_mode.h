#pragma once

// The two looks of the program; the session stores the staff user's choice.

namespace brivana {

enum class ThemeMode { Dark, Light };

} // namespace brivana
