#pragma once

// What a fetch asks for: a predicate over stored fields (terms joined by AND),
// sort orders and an optional limit. Field names are checked against the
// record's columns and values are always bound, never spliced into SQL.

#include "store/PersistentModel.h"
#include "store/StoreValue.h"

#include <optional>
#include <string>
#include <vector>

class Predicate {
public:
    enum class Op { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };
    struct Term {
        std::string field;
        Op op;
        StoreValue value; // equal/notEqual with NULL mean IS NULL / IS NOT NULL
    };

    Predicate() = default;
    static Predicate where(std::string field, Op op, StoreValue value) {
        Predicate p;
        return p.and_(std::move(field), op, std::move(value));
    }
    static Predicate equal(std::string field, StoreValue value) {
        return where(std::move(field), Op::equal, std::move(value));
    }
    Predicate& and_(std::string field, Op op, StoreValue value) {
        m_terms.push_back({std::move(field), op, std::move(value)});
        return *this;
    }
    Predicate& andEqual(std::string field, StoreValue value) {
        return and_(std::move(field), Op::equal, std::move(value));
    }

    const std::vector<Term>& terms() const { return m_terms; }
    bool isEmpty() const { return m_terms.empty(); }

private:
    std::vector<Term> m_terms;
};

struct SortDescriptor {
    std::string field;
    bool ascending = true;
};

struct FetchOptions {
    Predicate predicate;
    std::vector<SortDescriptor> sortBy;
    std::optional<std::int64_t> fetchLimit;
};

template <class T> struct FetchDescriptor : FetchOptions {
    FetchDescriptor() = default;
    explicit FetchDescriptor(Predicate p, std::vector<SortDescriptor> sort = {},
                             std::optional<std::int64_t> limit = std::nullopt)
        : FetchOptions{std::move(p), std::move(sort), limit} {}
};
