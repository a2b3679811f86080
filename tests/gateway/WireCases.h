#pragma once

// Table-driven conformance cases for the gateway's wire documents: each case
// decodes a small JSON fixture and either expects the decode to fail, or
// expects the re-encoded document to equal a given JSON value exactly (which
// also pins the written key set).

#include "gateway/WireJson.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace wiretest {

using Reencode = Json (*)(const Json&);

template <class T> Json reencode(const Json& json) {
    return wire::toJson(wire::fromJson<T>(json));
}
template <class T> Json reencodeList(const Json& json) {
    return wire::listToJson(wire::listFromJson<T>(json));
}

enum class Expect { roundTrips, writes, fails };

struct Case {
    const char* name;
    Reencode run;
    const char* input;
    Expect expect = Expect::roundTrips;
    const char* written = nullptr;     // for Expect::writes
    const char* failingPath = nullptr; // for Expect::fails: the path the error must name, when given
};

inline std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

inline std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

inline void check(const Case& c) {
    const Json input = Json::parse(c.input);
    switch (c.expect) {
    case Expect::fails:
        try {
            const Json out = c.run(input);
            ADD_FAILURE() << "decoded although it should fail: " << out.dump();
        } catch (const JsonDecodeError& e) {
            if (c.failingPath) {
                EXPECT_EQ(e.path(), c.failingPath) << e.what();
            }
        }
        return;
    case Expect::roundTrips:
        EXPECT_EQ(c.run(input), input);
        return;
    case Expect::writes:
        EXPECT_EQ(c.run(input), Json::parse(c.written));
        return;
    }
}

} // namespace wiretest

// Declares a parameterised conformance suite over a case table.
#define WIRE_CONFORMANCE_SUITE(Suite, table)                                                                 \
    class Suite : public ::testing::TestWithParam<wiretest::Case> {};                                        \
    TEST_P(Suite, Conforms) {                                                                                \
        wiretest::check(GetParam());                                                                         \
    }                                                                                                        \
    INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::ValuesIn(table), wiretest::caseName)
