#pragma once

// What lists and pages show in their place before they have an answer:
// a busy line while the load runs, and the load's failure with "Retry"
// after it failed, never the empty list.

#include <QString>

#include <functional>

class EmptyStateView;
class QWidget;

QWidget* listLoadingPage(const QString& text, QWidget* parent);
// "Error" over the failure's text (set it with setDescription), and "Retry".
EmptyStateView* listFailedPage(std::function<void()> retry, QWidget* parent);
