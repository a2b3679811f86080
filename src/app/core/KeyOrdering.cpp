#include "app/core/KeyOrdering.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace KeyOrdering {

std::vector<std::string> byCodePoint(std::vector<std::string> keys) {
    std::stable_sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string> byCodePointAfterNfc(std::vector<std::string> keys) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(keys.size());
    for (std::string& key : keys) {
        std::string normal =
            QString::fromStdString(key).normalized(QString::NormalizationForm_C).toStdString();
        keyed.emplace_back(std::move(normal), std::move(key));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& [normal, key] : keyed) {
        out.push_back(std::move(key));
    }
    return out;
}

} // namespace KeyOrdering
