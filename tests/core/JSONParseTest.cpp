// The nesting limit on JSON from outside: counted exactly, blind to brackets
// inside strings, and the same for the lenient reader and for request bodies.
#include "core/JSONParse.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/BridgeError.hpp"

namespace {

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

struct DepthCase {
    const char* name;
    std::string text;
    bool tooDeep;
};

void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.name; }

class NestingLimit : public testing::TestWithParam<DepthCase> {};

TEST_P(NestingLimit, IsJudgedOnTheBracketsOutsideStrings) {
    const DepthCase& c = GetParam();
    EXPECT_EQ(JSONParse::nestsTooDeep(c.text), c.tooDeep);
    // The lenient reader discards exactly what is too deep, and parses the rest.
    nlohmann::json value = JSONParse::lenient(c.text);
    EXPECT_EQ(value.is_discarded(), c.tooDeep);
    if (c.tooDeep) {
        try {
            JSONParse::body(c.text);
            ADD_FAILURE() << "a body this deep was taken";
        } catch (const BridgeError& refused) {
            EXPECT_EQ(refused.status, 400);
            EXPECT_EQ(refused.message, "the body nests deeper than 512 levels");
        }
    } else {
        EXPECT_EQ(JSONParse::body(c.text), value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NestingLimit,
    testing::Values(DepthCase{"arraysAtTheLimit", arrays(512), false}, DepthCase{"arraysPastIt", arrays(513), true},
                    DepthCase{"objectsAtTheLimit", objects(512), false}, DepthCase{"objectsPastIt", objects(513), true},
                    DepthCase{"mixedDeep", "{\"x\":" + arrays(100000) + "}", true},
                    DepthCase{"objectsDeep", objects(100000), true},
                    // Siblings never add up: depth, not count.
                    DepthCase{"manySiblings", "[" + [] {
                        std::string siblings = "[]";
                        for (int i = 0; i < 1000; ++i) siblings += ",[]";
                        return siblings;
                    }() + "]", false},
                    DepthCase{"bracketsInAString", "[\"" + std::string(1000, '[') + "\"]", false},
                    DepthCase{"escapedQuoteKeepsTheString", "[\"\\\"" + std::string(1000, '{') + "\"]", false},
                    DepthCase{"escapedBackslashEndsIt", "[\"\\\\\"," + arrays(600) + "]", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NestingLimit, ClosingBracketsBeforeOpeningOnesNeverGoBelowZero) {
    // Stray closers cannot bank depth for the brackets after them.
    EXPECT_TRUE(JSONParse::nestsTooDeep(std::string(1000, ']') + arrays(513)));
    EXPECT_TRUE(JSONParse::lenient("]]]").is_discarded());
}

}  // namespace
