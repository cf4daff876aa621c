#pragma once

#include <optional>

namespace kelvora {

class Settings;

// The stored main_split_ratio; nullopt when absent or not a number.
std::optional<double> stored_split_ratio(const Settings& settings);
// Left pane width for a stored ratio: clamped to 0.2–0.8 of the width, whole pixels.
int split_position(double ratio, int width);
// The ratio to store for a splitter position: six decimals, only strictly between 0.05 and 0.95
// and only when the splitter has a width.
std::optional<double> split_ratio_to_store(int position, int width);

// Scroll units for one wheel turn: −(delta ÷ 120) cut toward zero, at least one in the turn's
// direction (a positive delta scrolls up).
int wheel_units(int delta);

}  // namespace kelvora
