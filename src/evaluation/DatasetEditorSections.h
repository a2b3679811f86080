#pragma once

// The dataset editor's sections beyond its test cases and runs: "Analytics"
// (tab value 2) and "Schedules" (tab value 3). Each is built anew whenever its
// tab is chosen, so its fetch runs afresh on every showing.

#include <string>

class QTabBar;
class QWidget;
class RuntimeController;

namespace DatasetEditorSections {

constexpr int kAnalyticsTab = 2;
constexpr int kSchedulesTab = 3;

// Adds the two segments to the picker, each carrying its tab value as data.
void addSegments(QTabBar& picker);
// The view for `tab`: the analytics for value 2, the schedules for any other
// value that the editor does not show itself.
QWidget* build(RuntimeController& controller, const std::string& datasetId, int tab);

} // namespace DatasetEditorSections
