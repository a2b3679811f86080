#include "evaluation/TestCaseListModel.h"

#include <QStringList>

void TestCaseListModel::setTestCases(const std::vector<EvaluationTestCaseDTO>& testCases) {
    beginResetModel();
    m_rows = testCases;
    endResetModel();
}

int TestCaseListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant TestCaseListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const EvaluationTestCaseDTO& c = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case VariablesRole: {
        // The map's own order is key order by code point.
        QStringList out;
        for (const auto& [key, value] : c.variables) {
            out << QString::fromStdString(key) << QString::fromStdString(value);
        }
        return out;
    }
    case ExpectedOutputRole:
        if (c.expectedOutput && !c.expectedOutput->empty()) {
            return QString::fromStdString(*c.expectedOutput);
        }
        return {};
    case IdRole:
        return QString::fromStdString(c.id);
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: {
        QStringList parts;
        for (const auto& [key, value] : c.variables) {
            parts << QString::fromStdString(key) + QStringLiteral(": ") + QString::fromStdString(value);
        }
        return parts.join(QLatin1Char('\n'));
    }
    default:
        return {};
    }
}
