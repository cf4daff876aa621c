#include "ui/SplitterRatio.h"

#include "shell/Settings.h"

#include <algorithm>
#include <cmath>

namespace kelvora {

std::optional<double> stored_split_ratio(const Settings& settings) {
    const Settings::Json* value = settings.find("main_split_ratio");
    if (!value || !value->is_number()) {
        // A ratio written as text by hand still counts when it reads as a number.
        if (!value || !value->is_string()) return std::nullopt;
        bool ok = false;
        const double parsed = QString::fromStdString(value->get<std::string>()).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(parsed)) return std::nullopt;
        return parsed;
    }
    const double ratio = value->get<double>();
    return std::isfinite(ratio) ? std::optional<double>(ratio) : std::nullopt;
}

int split_position(double ratio, int width) {
    return int(width * std::clamp(ratio, 0.2, 0.8));
}

std::optional<double> split_ratio_to_store(int position, int width) {
    if (width <= 1) return std::nullopt;
    const double ratio = double(position) / double(width);
    if (!(ratio > 0.05 && ratio < 0.95)) return std::nullopt;
    return std::round(ratio * 1e6) / 1e6;
}

int wheel_units(int delta) {
    const int units = -(delta / 120);
    if (units != 0) return units;
    return delta > 0 ? -1 : 1;
}

}  // namespace kelvora
