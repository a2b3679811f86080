#pragma once

// The state of one runtime model picker, without widgets: the search text, the
// runtime chip, the load of the gateway's whole model list into the shared
// provider state, and the choice that the agent editor receives. The derived
// lists are recomputed from the shared list on every read, never cached, so
// a list published by another screen shows at once.
//
// Main thread only. A load outlives the picker: its answer still replaces the
// shared list after the picker is gone.

#include "modelstudio/RuntimeModelPickerRules.h"
#include "providers/ProviderModels.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

class RuntimeController;

// The three values the picker writes into the editor, in this order.
struct ModelPickerChoice {
    std::string modelId;
    std::string providerId;
    std::string providerKind;
    bool operator==(const ModelPickerChoice&) const = default;
};

class RuntimeModelPickerModel : public QObject {
    Q_OBJECT
public:
    using Content = RuntimeModelPickerRules::Content;
    using Section = RuntimeModelPickerRules::Section;

    // `selectedRuntime` is only read: the agent's runtime, judged while no chip is chosen.
    RuntimeModelPickerModel(RuntimeController& controller, ModelPickerChoice selection,
                            AgentRuntimeKind selectedRuntime, QObject* parent = nullptr);

    RuntimeController& controller() const { return m_controller; }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    std::optional<AgentRuntimeKind> filterRuntime() const { return m_filterRuntime; }
    // A press on the chip of `runtime` ("All" is none).
    void pressChip(std::optional<AgentRuntimeKind> runtime);
    bool isInitialLoad() const { return m_isInitialLoad; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const ModelPickerChoice& selection() const { return m_selection; }
    AgentRuntimeKind selectedRuntime() const { return m_selectedRuntime; }

    // --- Derived, from the shared provider state ---
    const std::vector<ModelDTO>& models() const;
    bool isRefreshingProviders() const;
    AgentRuntimeKind judgedRuntime() const;
    std::vector<std::size_t> filteredModels() const;
    std::vector<Section> groupedModels() const;
    Content content() const;
    QString countText() const;
    bool isSelected(const ModelDTO& model) const;

    // Everything one drawing shows, from one pass of the search.
    struct Drawing {
        AgentRuntimeKind judged;
        std::vector<std::size_t> filtered;
        std::vector<Section> sections;
        Content content;
        QString countText;
    };
    Drawing drawing() const;

    // Writes the choice (and announces it with chosen()) unless the model is
    // incompatible with the judged runtime; true when it was taken.
    bool choose(const ModelDTO& model);
    // The picker was shown: the first time, the load starts (not awaited).
    void appear();
    // Fetches every model of the gateway and replaces the shared list; a
    // failure is kept in lastError(), and the shared list stays.
    QCoro::Task<void> loadModels();

signals:
    void changed();
    void chosen(const ModelPickerChoice& choice);

private:
    RuntimeController& m_controller;
    ModelPickerChoice m_selection;
    AgentRuntimeKind m_selectedRuntime;
    QString m_searchText;
    std::optional<AgentRuntimeKind> m_filterRuntime;
    bool m_isInitialLoad = true;
    bool m_isLoading = false;
    std::optional<QString> m_lastError;
};

// The picker's list as flat rows: each section's header, then its models.
class RuntimeModelPickerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IsHeaderRole = Qt::UserRole + 1, ModelIndexRole, SectionCountRole };

    explicit RuntimeModelPickerListModel(RuntimeModelPickerModel& picker, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Recomputes the rows from the picker's sections.
    void rebuild();
    void rebuild(const RuntimeModelPickerModel::Drawing& drawing);
    // The model of a row, or null for a header.
    const ModelDTO* modelAt(int row) const;
    bool isHeader(int row) const;
    // The section title of a header row, or the model name of a model row.
    QString title(int row) const;

private:
    struct Row {
        bool header = false;
        std::size_t section = 0;
        std::size_t model = 0; // index into the shared list
    };
    RuntimeModelPickerModel& m_picker;
    std::vector<RuntimeModelPickerRules::Section> m_sections;
    std::vector<Row> m_rows;
    AgentRuntimeKind m_judged = AgentRuntimeKind::antigravitySDK;
};
