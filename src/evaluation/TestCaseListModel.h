#pragma once

// The test-case list as a Qt item model: one row per test case, in the
// editor's order. Widget-free, so the rows' texts are tested headless.

#include "gateway/EvaluationDocuments.h"

#include <QAbstractListModel>

#include <vector>

class TestCaseListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        VariablesRole = Qt::UserRole + 1, // QStringList of "key" and "value", alternating, by key
        ExpectedOutputRole,               // QString; null when absent or empty (no section shown)
        IdRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setTestCases(const std::vector<EvaluationTestCaseDTO>& testCases);
    const EvaluationTestCaseDTO& testCase(int row) const { return m_rows.at(static_cast<size_t>(row)); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<EvaluationTestCaseDTO> m_rows;
};
