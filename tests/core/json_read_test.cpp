/*
 * Tests the JSON readers. parse_json_bytes and parse_json_text either return a Json or an error
 * whose text names the fault together with its line and column. Cases cover each error wording,
 * every value kind, the numeric type picked for each number, repeated keys, the nesting limit, and
 * the describe_float and describe_value renderers.
 */
#include "core/json.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/json_pull.h"

namespace vantrel {
namespace {

// A document that parses by mistake yields "read fine", which then shows up in the mismatch.
std::string failure(std::string_view doc) {
    auto v = parse_json_bytes(doc);
    if (v) return "read fine";
    return v.error().text();
}

// nested(3) gives "[[[]]]", so depth is the number of open arrays.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ParseJson, EveryFaultOfTheDocumentIsWordedAndPlaced) {
    struct Case {
        std::string doc;
        std::string text;
    };
    // The column counts the characters read on the current line, so "[1" ends at column 2. A
    // newline moves to the next line at column 0, as "[1\n" shows. nested(128) fails at column
    // 128, the first array beyond the limit. The object case fails at 5 + 127 = 132, because the
    // object counts as one container.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1\n", "EOF while parsing a list at line 2 column 0"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nulL", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"[1,\n  x]", "expected value at line 2 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"1 x", "trailing characters at line 1 column 3"},
        {"{}\n\nx", "trailing characters at line 3 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"1e99999999999", "number out of range at line 1 column 12"},
        {"[-1.5e400]", "number out of range at line 1 column 9"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\x01\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"[\"ok\",\n\"ab\xe2\x82\"]", "invalid unicode code point at line 2 column 4"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {nested(128), "recursion limit exceeded at line 1 column 128"},
        {"{\"a\":" + nested(127) + "}", "recursion limit exceeded at line 1 column 132"},
    };
    for (const auto& c : cases) {
        // Each document is printed with its mismatch, so a failing case can be told apart from the
        // others.
        EXPECT_EQ(failure(c.doc), c.text) << c.doc;
    }
}

TEST(ParseJson, ReadsEveryKindOfValue) {
    auto v = parse_json_text(
        " \t\r\n{\"n\": null, \"t\": true, \"f\": false, \"s\": "
        "\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\","
        " \"pair\": \"\\ud83d\\ude00\", \"raw\": \"\xc3\xa9\xf0\x9f\x98\x80\", \"nul\": "
        "\"\\u0000\","
        " \"a\": [1, -2, 1.5, [], {}]}\n ");
    ASSERT_TRUE(v) << v.error().text();
    const Json& j = *v;
    EXPECT_TRUE(j["n"].is_null());
    EXPECT_EQ(j["t"], true);
    EXPECT_EQ(j["f"], false);
    EXPECT_EQ(j["s"], "a\"\\/\b\f\n\r\t\xc3\xa9");
    EXPECT_EQ(j["pair"], "\xf0\x9f\x98\x80");
    EXPECT_EQ(j["raw"], "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(j["nul"].get<std::string>(), std::string("\0", 1));
    EXPECT_EQ(j["a"], Json::parse("[1, -2, 1.5, [], {}]"));
}

TEST(ParseJson, NumbersKeepTheirKind) {
    struct Case {
        std::string doc;
        Json::value_t kind;
    };
    // An integer that fits in uint64 stays unsigned, and a negative one down to INT64_MIN stays
    // signed. One step past either bound turns it into a float, as does -0, a fraction or an
    // exponent. Huge negative exponents, and a zero with a huge exponent, read as floats instead
    // of failing.
    const Case cases[] = {
        {"0", Json::value_t::number_unsigned},
        {"18446744073709551615", Json::value_t::number_unsigned},
        {"18446744073709551616", Json::value_t::number_float},
        {"-1", Json::value_t::number_integer},
        {"-9223372036854775808", Json::value_t::number_integer},
        {"-9223372036854775809", Json::value_t::number_float},
        {"-0", Json::value_t::number_float},
        {"1.0", Json::value_t::number_float},
        {"1e3", Json::value_t::number_float},
        {"1e-400", Json::value_t::number_float},
        {"1e-99999999999", Json::value_t::number_float},
        {"0e99999999999", Json::value_t::number_float},
    };
    for (const auto& c : cases) {
        auto v = parse_json_bytes(c.doc);
        ASSERT_TRUE(v) << c.doc;
        EXPECT_EQ(v->type(), c.kind) << c.doc;
    }
    EXPECT_EQ(parse_json_bytes("18446744073709551615")->get<std::uint64_t>(),
              18446744073709551615ULL);
    EXPECT_EQ(parse_json_bytes("-9223372036854775808")->get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(parse_json_bytes("18446744073709551616")->get<double>(), 18446744073709551616.0);
    EXPECT_EQ(parse_json_bytes("0.1")->get<double>(), 0.1);
    EXPECT_EQ(parse_json_bytes("1.7976931348623157e308")->get<double>(), 1.7976931348623157e308);
    // An underflowing exponent reads as 0.0 and not as an error, and -0 keeps its sign bit.
    EXPECT_EQ(parse_json_bytes("1e-400")->get<double>(), 0.0);
    EXPECT_TRUE(std::signbit(parse_json_bytes("-0")->get<double>()));
}

TEST(ParseJson, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
    // A repeated key keeps its first position but takes the last value, so dump shows a:3 before
    // b.
    auto v = parse_json_bytes(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->dump(), R"({"a":3,"b":2})");

    // Large objects take the same rule.
    std::string doc = "{";
    // 40 distinct keys are followed by repeats of k3 and k39. The size therefore stays 40, the
    // order still starts at k0, and k3 stays fourth.
    for (int k = 0; k < 40; ++k)
        doc += "\"k" + std::to_string(k) + "\": " + std::to_string(k) + ",";
    doc += "\"k3\": \"again\", \"k39\": null}";
    auto big = parse_json_bytes(doc);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 40u);
    EXPECT_EQ((*big)["k3"], "again");
    EXPECT_TRUE((*big)["k39"].is_null());
    EXPECT_EQ(big->begin().key(), "k0");
    EXPECT_EQ(std::next(big->begin(), 3).key(), "k3");
}

// 127 open containers parse, one fewer than the failing cases above, and the object counts toward
// that number.
TEST(ParseJson, HoldsUpTo127OpenContainers) {
    EXPECT_TRUE(parse_json_bytes(nested(127)));
    EXPECT_TRUE(parse_json_bytes("{\"a\":" + nested(126) + "}"));
}

// describe_float prints the shortest digits and always adds a point or an exponent. Values from
// 1e-5 up to 1e15 print as plain decimals, while 1e16 and above, and 1e-6 and below, use exponent
// form.
TEST(DescribeValue, FloatsInShortestFormWithAPointOrExponent) {
    const std::pair<double, std::string> cases[] = {
        {1.0, "1.0"},
        {1000.0, "1000.0"},
        {1e21, "1e21"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {18446744073709551616.0, "1.8446744073709552e19"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(describe_float(value), text) << text;
}

TEST(DescribeValue, EveryKindOfValue) {
    EXPECT_EQ(describe_value(Json()), "null");
    EXPECT_EQ(describe_value(Json(true)), "boolean `true`");
    EXPECT_EQ(describe_value(Json(false)), "boolean `false`");
    EXPECT_EQ(describe_value(Json(5u)), "integer `5`");
    EXPECT_EQ(describe_value(Json(-5)), "integer `-5`");
    EXPECT_EQ(describe_value(Json(1.0)), "floating point `1.0`");
    EXPECT_EQ(describe_value(Json::array()), "sequence");
    EXPECT_EQ(describe_value(Json::object()), "map");
    EXPECT_EQ(describe_value(Json("a\"b\\c\n\r\t\x01\x7f\u00e9")),
              "string \"a\\\"b\\\\c\\n\\r\\t\\u{1}\\u{7f}\u00e9\"");
    EXPECT_EQ(describe_value(Json(std::string("\0", 1))), "string \"\\0\"");
}

}  // namespace
}  // namespace vantrel
