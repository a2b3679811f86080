#pragma once

// Item models behind the two session lists: the rows as the page model holds
// them, drawn by the card delegates. Qt Core only, so a list of thousands of
// rows costs one painter pass per visible row.

#include "workspaces/ui/SessionsListModel.h"
#include "workspaces/ui/WorkspaceDetailModel.h"

#include <QAbstractListModel>

#include <algorithm>
#include <vector>

template <class Row> class SessionRowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) {
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return accessibleText(m_rows[static_cast<std::size_t>(index.row())]);
        }
        return {};
    }

    const Row& row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    const std::vector<Row>& rows() const { return m_rows; }

    void setRows(const std::vector<Row>& rows) {
        if (rows == m_rows) {
            return;
        }
        // The same sessions in the same order (a title saved): only the rows
        // that changed are drawn again, and the view keeps its current row.
        // A reset would lay out every row anew, hundreds of ms for a
        // workspace of 40,000 sessions, each time a save is read.
        if (rows.size() == m_rows.size() &&
            std::equal(rows.begin(), rows.end(), m_rows.begin(),
                       [](const Row& a, const Row& b) { return a.id == b.id; })) {
            std::size_t first = 0;
            while (rows[first] == m_rows[first]) {
                ++first;
            }
            std::size_t last = rows.size() - 1;
            while (rows[last] == m_rows[last]) {
                --last;
            }
            m_rows = rows;
            emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)));
            return;
        }
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }

private:
    static QString accessibleText(const GatewaySessionRow& r) { return QString::fromStdString(r.id); }
    static QString accessibleText(const WorkspaceSessionRow& r) { return r.title; }

    std::vector<Row> m_rows;
};

using GatewaySessionListModel = SessionRowListModel<GatewaySessionRow>;
using WorkspaceSessionListModel = SessionRowListModel<WorkspaceSessionRow>;
