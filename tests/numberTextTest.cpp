// The number parsers and writers against the C library they stand in for: strtol/strtod with the
// feature files' acceptance rules, snprintf "%g", "%f", "%d" and a default C++ stream, bit for bit
// and byte for byte, on edge values and large random sets; and the token scanner's rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/numberText.h"

using namespace features;

namespace {

// The feature reader's rules on top of the C library, on the token as a C string.
bool referenceInt(const std::string& token, int& value) {
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // refuse a good token.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(token.c_str(), &end, 10);
    // A token is refused when nothing was read, when characters are left over, or when the value
    // is out of range. The int limits are needed where long is wider: 2147483648 then parses
    // without ERANGE but does not fit.
    if (end == token.c_str() || *end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool referenceDouble(const std::string& token, double& value) {
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(token.c_str(), &end);
    // ERANGE alone does not refuse. 1e-400 underflows to zero and is accepted with that value,
    // 1e309 overflows to infinity and is refused, and the word inf is accepted because it sets no
    // error.
    if (end == token.c_str() || *end != '\0' || (errno == ERANGE && std::isinf(parsed))) return false;
    value = parsed;
    return true;
}

// Comparing bits tells 0.0 from -0.0 and lets NaNs be compared by sign and payload, neither of
// which == can do. memcpy is the defined way to reach them.
std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string printed(const char* format, double value) {
    // The longest text is "%f" of -DBL_MAX: a sign, 309 digits, the point and six decimals, 317
    // characters, so nothing is cut off.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Counts disagreements and shows the first few; one assertion per set keeps failures readable.
class Disagreements {
public:
    explicit Disagreements(const char* what) : what_(what) {}
    // The total is checked when the object leaves scope, so each test gets its verdict without a
    // closing call, even if it returns early.
    ~Disagreements() { EXPECT_EQ(count_, 0) << what_; }
    void add(const std::string& message) {
        // Counting goes on after the tenth message: a set with 5000 disagreements prints ten
        // details and then the full count from the destructor.
        if (count_++ < 10) ADD_FAILURE() << what_ << ": " << message;
    }

private:
    // Only the pointer is kept, so the text must outlive the object. The callers pass string
    // literals, which do.
    const char* what_;
    int count_ = 0;
};

void checkDouble(const std::string& token, Disagreements& out) {
    double expected = 0.0, actual = 0.0;
    const bool expectedOk = referenceDouble(token, expected);
    // The parser gets a pointer range and so sees the whole token, including any NUL, whereas the
    // reference stops at the first NUL. Tokens containing one check that both still agree.
    const bool actualOk = parseDouble(token.data(), token.data() + token.size(), actual);
    // Two refusals agree whatever the values hold. If both accept, the bits must match, so a wrong
    // zero sign or an error in the last place counts.
    if (expectedOk != actualOk || (expectedOk && bitsOf(expected) != bitsOf(actual))) {
        out.add("\"" + token + "\": strtod " + (expectedOk ? printed("%a", expected) : "refused") + ", ours " +
                (actualOk ? printed("%a", actual) : "refused"));
    }
}

void checkInt(const std::string& token, Disagreements& out) {
    int expected = 0, actual = 0;
    const bool expectedOk = referenceInt(token, expected);
    const bool actualOk = parseInt(token.data(), token.data() + token.size(), actual);
    if (expectedOk != actualOk || (expectedOk && expected != actual)) {
        out.add("\"" + token + "\": strtol " + (expectedOk ? std::to_string(expected) : "refused") + ", ours " +
                (actualOk ? std::to_string(actual) : "refused"));
    }
}

void checkWriters(double value, Disagreements& out) {
    // The writers append, so each needs an empty string of its own for the comparison with the
    // whole printf text.
    std::string general, fixed;
    appendGeneral6(general, value);
    appendFixed6(fixed, value);
    const std::string expectedGeneral = printed("%g", value), expectedFixed = printed("%f", value);
    // The value is shown in "%a" because the hexadecimal form names the exact double, which "%g"
    // and "%f" would round.
    if (general != expectedGeneral) out.add(printed("%a", value) + ": %g " + expectedGeneral + ", ours " + general);
    if (fixed != expectedFixed) out.add(printed("%a", value) + ": %f " + expectedFixed + ", ours " + fixed);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> edgeValues() {
    // The list mixes signed zeros, infinities and NaNs with different payloads, the limits of
    // normal and subnormal numbers, and values where rounding changes the form. For example,
    // 999999.5 rounds in six digits to 1e+06, whereas 999999 keeps its plain form.
    // 4503599627370495.5 lies just below 2^52, from where doubles have no fraction bits left.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  kInf,
                                  -kInf,
                                  kNaN,
                                  -kNaN,
                                  fromBits(0x7ff0000000000001),
                                  fromBits(0xfff8000000000123),
                                  DBL_MIN,
                                  -DBL_MIN,
                                  DBL_TRUE_MIN,
                                  -DBL_TRUE_MIN,
                                  DBL_MAX,
                                  -DBL_MAX,
                                  std::nextafter(DBL_MIN, 0.0),
                                  1.0,
                                  -1.0,
                                  0.5,
                                  0.1,
                                  1.0 / 3,
                                  2.0 / 3,
                                  1e-5,
                                  1e-4,
                                  9.99999e-5,
                                  9.999995e-5,
                                  0.0001,
                                  0.00010000005,
                                  999999.0,
                                  999999.5,
                                  9999995.0,
                                  1e6,
                                  1e15,
                                  1e16,
                                  1e17,
                                  1e21,
                                  1e22,
                                  1e23,
                                  1e100,
                                  1e300,
                                  1e308,
                                  123456.5,
                                  1234565.0,
                                  0.1234565,
                                  0.0000005,
                                  0.0000015,
                                  0.0000025,
                                  4503599627370495.5,
                                  4503599627370497.0,
                                  9007199254740993.0,
                                  0x1p-1022,
                                  0x1p-1074,
                                  0x1.fffffffffffffp-1023,
                                  2.5,
                                  3.5,
                                  -2.5,
                                  0.0000004999999,
                                  5e-7,
                                  1e-7};
    // Powers of ten and their neighbours, where the exponent or the digit count changes.
    for (int p = -325; p <= 309; ++p) {
        // The range runs past both ends on purpose: 1e-325 reads as zero and 1e309 as infinity.
        // nextafter handles both; from infinity the step down gives DBL_MAX.
        const double power = std::strtod(("1e" + std::to_string(p)).c_str(), nullptr);
        double below = power, above = power;
        for (int k = 0; k < 3; ++k) {
            // The first pass adds the power itself twice, the next two its first and second
            // neighbours on each side.
            values.push_back(below);
            values.push_back(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, kInf);
        }
    }
    return values;
}

// Ties of the six-digit and six-decimal rounding, with the doubles just around them: the decimal
// numbers d.dddddd5 (general) and n.dddddd5 (fixed) read to the nearest double.
std::vector<double> roundingTies(std::mt19937_64& random, int count) {
    std::vector<double> values;
    std::uniform_int_distribution<int> digits(100000, 999999), exponent(-310, 308), whole(0, 1000000);
    std::uniform_int_distribution<int> common(-11, 0);  // values without an exponent in "%g"
    std::uniform_int_distribution<int> decimals(0, 999999);
    for (int i = 0; i < count; ++i) {
        // Odd rounds spread over nearly the whole exponent range. Even rounds stay between about
        // 1e-5 and 1e7, where "%g" switches between plain and exponent form, so that region is not
        // left to chance.
        const int e = i % 2 ? exponent(random) : common(random);
        // Six digits followed by a 5 lie halfway between two six-digit numbers: 123456 and
        // exponent -3 give 1234565e-3, or 1234.565, between 1234.56 and 1234.57.
        const std::string general = std::to_string(digits(random)) + "5e" + std::to_string(e);
        char fixed[64];
        // The width %06d keeps leading zeros, so 12 and 34 give 12.0000345, with the 5 in the
        // seventh decimal, where "%f" must round. Without it the 5 would land elsewhere.
        std::snprintf(fixed, sizeof fixed, "%d.%06d5", whole(random), decimals(random));
        for (const std::string& text : {general, std::string(fixed)}) {
            const double tie = std::strtod(text.c_str(), nullptr);
            values.push_back(tie);
            // Most decimal ties have no exact double, so the nearest one lies slightly to one
            // side. With its neighbours, values on both sides of the tie are tested.
            values.push_back(std::nextafter(tie, 0.0));
            values.push_back(std::nextafter(tie, kInf));
            values.push_back(-tie);
        }
    }
    // Ties that a double holds exactly: odd multiples of 2^(X - 6) between 10^X and 10^(X + 1) are
    // halfway between two six-digit numbers.
    for (int x = -4; x <= 5; ++x) {
        // For x = 0 the step is 1/64, and 65/64 = 1.015625 lies exactly between 1.01562 and
        // 1.01563. Such values show how a true tie is broken, which the decimal ties above reach
        // only by luck.
        const double step = std::ldexp(1.0, x - 6);
        const double low = std::pow(10.0, x), high = std::pow(10.0, x + 1);
        std::uniform_real_distribution<double> where(low / step / 2, high / step / 2);
        for (int i = 0; i < 2000; ++i) {
            // floor picks a whole number m, and 2m + 1 makes the multiple odd. An even multiple
            // need not be a tie. In these ranges the product is exact, because the step is a power
            // of two.
            const double tie = (2 * std::floor(where(random)) + 1) * step;
            // The spacing of six-digit numbers changes by a factor of ten at each end of the
            // decade, so a value outside it would not be a tie for this step.
            if (tie < low || tie >= high) continue;
            values.push_back(tie);
            values.push_back(std::nextafter(tie, 0.0));
            values.push_back(std::nextafter(tie, kInf));
            values.push_back(-tie);
        }
    }
    return values;
}

// Decimal text of every shape strtod takes or refuses: signs, leading zeros, long mantissas, points
// anywhere, exponents from underflow to overflow, and some stray characters.
std::string randomDecimal(std::mt19937_64& random) {
    std::uniform_int_distribution<int> pick(0, 99), digit(0, 9), length(1, 40), exponent(-400, 400);
    std::string text;
    const int sign = pick(random);
    // Three tokens in ten get a minus sign and three in a hundred a plus sign; the rest have none.
    if (sign < 30)
        text += '-';
    else if (sign < 33)
        text += '+';
    // Usually there are 1 to 18 digits, which fit in a 64-bit integer; the others have up to 40
    // and need not fit, so both short and long mantissas occur.
    const int digits = pick(random) < 70 ? length(random) % 18 + 1 : length(random);
    // The position counts the digits before the point: 0 gives ".123" and digits gives "123.". -1
    // means no point. The loop writes a point before digit k, so it cannot write the last
    // position, which is handled after it.
    const int point = pick(random) < 80 ? std::uniform_int_distribution<int>(0, digits)(random) : -1;
    const bool leadingZeros = pick(random) < 10;
    for (int k = 0; k < digits; ++k) {
        if (k == point) text += '.';
        // With leading zeros the first half of the digits is zero: of 8 digits, 4 are. The digit
        // count of the text is then larger than the number of significant digits.
        text += static_cast<char>('0' + (leadingZeros && k < digits / 2 ? 0 : digit(random)));
    }
    if (point == digits) text += '.';
    const int form = pick(random);
    if (form < 40) {
        text += pick(random) < 50 ? 'e' : 'E';
        // Half of the exponents span -400 to 400, beyond both ends of double. The remainder keeps
        // the sign of its operand, so the others lie between -29 and 29.
        const int e = pick(random) < 50 ? exponent(random) : exponent(random) % 30;
        // std::to_string writes the minus sign itself, so only the optional plus is added here.
        if (e >= 0 && pick(random) < 50) text += '+';
        text += std::to_string(e);
    } else if (form < 42) {
        // An exponent letter without digits is left unread by strtod, so the whole token is
        // refused; the stray x below has the same effect.
        text += 'e';
    } else if (form < 44) {
        text += "x";
    }
    return text;
}

TEST(ParseDouble, EdgeTokensAsStrtod) {
    Disagreements out("edge tokens");
    // No outcomes are written down, since strtod gives them. Some entries sit on a rounding
    // boundary: 1.7976931348623158e308 still rounds to DBL_MAX while ...159e308 overflows, and
    // 2.4703282292062327e-324 lies just below half the smallest subnormal and reads as zero while
    // ...328e-324 rounds up to it.
    const char* tokens[] = {"",
                            "+",
                            "-",
                            ".",
                            "e5",
                            "1.",
                            ".5",
                            "-.5",
                            "+.5",
                            "+1",
                            "-0",
                            "+0",
                            "0",
                            "00",
                            "-0.0e-999",
                            "1e",
                            "1e+",
                            "1e-",
                            "1E5",
                            "1e5x",
                            "1x",
                            "1.2.3",
                            "--1",
                            "+-1",
                            "1e+5",
                            "1e05",
                            "0x1p3",
                            "0X1.8P-3",
                            "-0x1p-1074",
                            "0x1p-1075",
                            "0x1p1024",
                            "0x",
                            "0x.p1",
                            "0xg",
                            "inf",
                            "-inf",
                            "+inf",
                            "INF",
                            "Inf",
                            "infinity",
                            "-Infinity",
                            "infinit",
                            "infx",
                            "nan",
                            "-nan",
                            "+nan",
                            "NaN",
                            "nan(123)",
                            "nan(abc_9)",
                            "-nan(0x7)",
                            "nan(",
                            "nan()",
                            "nan(1 2)",
                            "nanx",
                            "1e308",
                            "1.7976931348623157e308",
                            "1.7976931348623158e308",
                            "1.7976931348623159e308",
                            "1e309",
                            "-1e309",
                            "1e99999999999999999999",
                            "1e-99999999999999999999",
                            "0e99999999999999999999",
                            "1e-400",
                            "-1e-400",
                            "1e-320",
                            "4.9e-324",
                            "2.4703282292062327e-324",
                            "2.4703282292062328e-324",
                            "2.2250738585072011e-308",
                            "2.2250738585072012e-308",
                            "2.2250738585072014e-308",
                            "9007199254740993",
                            "9007199254740993.0000000001",
                            "0.1",
                            "123456789012345678901234567890",
                            "1,5",
                            "1_0",
                            "١",
                            "\x7f",
                            "1\v"};
    for (const char* token : tokens) checkDouble(token, out);
    // A NUL ends the C string that strtod reads.
    for (const std::string& token : {std::string("1\0x", 3), std::string("\0", 1),
                                     std::string("1e\0"
                                                 "5",
                                                 4),
                                     std::string("-inf\0", 5),
                                     std::string("0x1p\0"
                                                 "1",
                                                 6)}) {
        // The lengths given to the strings keep the NUL inside the token. "1\0x" reads as 1
        // because the C string ends there, "1e\0" followed by 5 is refused for the dangling e, and
        // a lone NUL counts as empty.
        checkDouble(token, out);
    }
    // Long tokens: up to the scanner's limit they read as strtod reads them; longer are refused.
    const std::string ones(TokenScanner::kMaxTokenLength - 2, '1');
    checkDouble("0." + ones, out);
    checkDouble(std::string(TokenScanner::kMaxTokenLength - 5, '1') + "e-300", out);
    checkDouble("0." + std::string(TokenScanner::kMaxTokenLength - 3, '0') + "1", out);
    double value = 0.0;
    const std::string tooLong = "0." + ones + "1";
    // This token has one character more than the limit. It is checked directly because strtod has
    // no such limit and would accept it.
    EXPECT_FALSE(parseDouble(tooLong.data(), tooLong.data() + tooLong.size(), value));
}

TEST(ParseDouble, RandomTextAsStrtod) {
    std::mt19937_64 random(16);
    Disagreements out("random tokens");
    for (int i = 0; i < 200000; ++i) checkDouble(randomDecimal(random), out);
    // Every double as written by "%.17g", "%g", "%a" and "%.40e".
    for (int i = 0; i < 100000; ++i) {
        // Random bits make each exponent equally likely, so very large, very small, subnormal and
        // non-finite values occur, which a uniform distribution over a range would hardly produce.
        const double value = fromBits(random());
        // "%.17g" has enough digits to restore the double, "%g" gives a short rounded neighbour,
        // "%a" exercises hexadecimal input, and "%.40e" gives 41 significant digits.
        for (const char* format : {"%.17g", "%g", "%a", "%.40e"}) checkDouble(printed(format, value), out);
    }
    for (double value : edgeValues()) {
        // "%f" is added here for its extremes: DBL_MAX has 309 digits before the point, and tiny
        // values print as zero.
        for (const char* format : {"%.17g", "%.16g", "%g", "%a", "%f"}) checkDouble(printed(format, value), out);
    }
}

TEST(ParseInt, TokensAsStrtol) {
    Disagreements out("int tokens");
    // The tokens stand on both sides of the int limits and of the 64-bit limit. strtol skips
    // leading white space, so the reference accepts " 1" but refuses "1 " for the character left
    // over.
    const char* tokens[] = {"",
                            "0",
                            "-0",
                            "+0",
                            "+5",
                            "-5",
                            "007",
                            "2147483647",
                            "2147483648",
                            "-2147483648",
                            "-2147483649",
                            "9223372036854775807",
                            "9223372036854775808",
                            "99999999999999999999999",
                            "5x",
                            "x5",
                            "0x10",
                            "1e3",
                            "1.0",
                            "-",
                            "+",
                            "--1",
                            " 1",
                            "1 ",
                            "+-1"};
    for (const char* token : tokens) checkInt(token, out);
    // The literal is split so that the 3 does not become part of the octal escape. The reference
    // reads 12 and never sees the 3.
    checkInt(std::string("12\0"
                         "3",
                         4),
             out);
    checkInt(std::string("\0", 1), out);
    std::mt19937_64 random(17);
    for (int i = 0; i < 100000; ++i) {
        // The shift by 0 to 63 bits spreads the values over all sizes. Without it nearly every
        // number would exceed int, and the test would see almost only refusals.
        const long long value = static_cast<long long>(random()) >> std::uniform_int_distribution<int>(0, 63)(random);
        std::string token = std::to_string(value);
        // The plus sign is added only to non-negative values, because "+-1" is not a number.
        if (value >= 0 && i % 5 == 0) token = "+" + token;
        checkInt(token, out);
    }
}

TEST(WriteNumbers, EdgeAndRandomValuesAsPrintf) {
    Disagreements out("writers");
    for (double value : edgeValues()) checkWriters(value, out);
    std::mt19937_64 random(18);
    for (double value : roundingTies(random, 50000)) checkWriters(value, out);
    // Random bits cover the whole exponent range, so most of these values need an exponent in
    // "%g", and many need hundreds of digits or only zeros in "%f".
    for (int i = 0; i < 200000; ++i) checkWriters(fromBits(random()), out);
    // Values of every size with few digits, as descriptors and positions are.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-30, 30);
    // A factor between -1 and 1 times 2^-30 to 2^30 gives sizes that random bits rarely hit, and
    // both plain and exponent forms of "%g".
    for (int i = 0; i < 200000; ++i) checkWriters(std::ldexp(unit(random), scale(random)), out);
    // This gives at most four decimals and sizes up to 1000: 0.1234567 becomes 1234567 and then
    // 123.4567. Its seven digits are one more than "%g" keeps, so it must round to 123.457.
    for (int i = 0; i < 20000; ++i) checkWriters(std::round(unit(random) * 1e7) / 1e4, out);
}

TEST(WriteNumbers, GeneralIsWhatADefaultStreamWrites) {
    Disagreements out("stream");
    std::mt19937_64 random(19);
    std::vector<double> values = edgeValues();
    for (int i = 0; i < 20000; ++i) values.push_back(fromBits(random()));
    for (double value : values) {
        // A new stream for each value keeps the default precision of six and the default flags,
        // for which the standard defines the output as that of "%g".
        std::ostringstream stream;
        stream << value;
        std::string ours;
        appendGeneral6(ours, value);
        if (ours != stream.str()) out.add(printed("%a", value) + ": stream " + stream.str() + ", ours " + ours);
    }
}

TEST(WriteNumbers, IntegersAsPrintf) {
    std::string text;
    // INT_MIN is the value whose negation does not fit in an int, so a writer that negates first
    // would go wrong on it.
    for (int value : {0, 7, -7, 1283, INT_MAX, INT_MIN}) {
        text.clear();
        appendInteger(text, value);
        EXPECT_EQ(text, std::to_string(value));
    }
    text.clear();
    // This is the largest 64-bit unsigned value, with 20 digits. A writer that goes through a
    // signed 64-bit type would print -1.
    appendInteger(text, std::size_t(18446744073709551615u));
    EXPECT_EQ(text, "18446744073709551615");
}

// last receives the result that stopped the loop, so a caller can tell a normal end from a token
// that was too long. Tokens found before that are still returned.
std::vector<std::string> scanned(const std::string& text, TokenScanner::Result& last) {
    TokenScanner scanner(text.data(), text.size());
    std::vector<std::string> tokens;
    // The scanner hands back a pointer range for each token; the loop copies it into a string, so
    // the result does not depend on the text.
    const char *first = nullptr, *end = nullptr;
    while ((last = scanner.next(first, end)) == TokenScanner::Result::token) tokens.emplace_back(first, end);
    return tokens;
}

TEST(TokenScanner, SplitsAsAStreamDoesAndRefusesLongTokens) {
    using Result = TokenScanner::Result;
    TokenScanner::Result last;
    // The bytes 0x1c and 0xa0 do not separate tokens, though they are not ordinary text either.
    // The literals are split because a hexadecimal escape takes every hex digit that follows:
    // "\x1c2" would be a single escape.
    EXPECT_EQ(scanned(" \t\n\v\f\r1 \x1c"
                      "2\xa0\r\n-3\0"
                      "4 ",
                      last),
              (std::vector<std::string>{"1",
                                        "\x1c"
                                        "2\xa0",
                                        "-3"}));
    // The explicit length keeps the NUL in the text, where it is an ordinary character of the
    // token "a\0b", not a separator and not the end.
    EXPECT_EQ(scanned(std::string(" a\0b c", 6), last), (std::vector<std::string>{std::string("a\0b", 3), "c"}));
    EXPECT_EQ(last, Result::end);
    EXPECT_TRUE(scanned("", last).empty());
    EXPECT_EQ(last, Result::end);
    // A token of exactly kMaxTokenLength is still accepted, both at the end of the text and before
    // a separator. One more character gives tooLong in both places.
    const std::string longest(TokenScanner::kMaxTokenLength, '7');
    EXPECT_EQ(scanned("1 " + longest, last), (std::vector<std::string>{"1", longest}));
    EXPECT_EQ(last, Result::end);
    EXPECT_EQ(scanned("1 " + longest + "\n2", last), (std::vector<std::string>{"1", longest, "2"}));
    // The loop ends at the long token, so the 2 after it is not returned.
    EXPECT_EQ(scanned("1 " + longest + "7 2", last), (std::vector<std::string>{"1"}));
    EXPECT_EQ(last, Result::tooLong);
    EXPECT_EQ(scanned("1 " + longest + "7", last), (std::vector<std::string>{"1"}));
    EXPECT_EQ(last, Result::tooLong);

    // Random bytes from separators, NUL and a few others, against a C++ stream's >> of strings.
    std::mt19937_64 random(20);
    // Half of the twelve characters are separators, so tokens stay short and runs of separators
    // are frequent. It is a plain array without a terminator, so sizeof counts just these
    // characters.
    const char alphabet[] = {' ', '\t', '\n', '\v', '\f', '\r', '\0', 'a', '1', '\x1c', '\xa0', '-'};
    for (int i = 0; i < 2000; ++i) {
        std::string text(std::uniform_int_distribution<int>(0, 200)(random), ' ');
        for (char& c : text) c = alphabet[random() % sizeof alphabet];
        std::istringstream stream(text);
        std::vector<std::string> expected;
        // A stream skips the same six separators in the default locale and has no length limit.
        // The texts are at most 200 characters long.
        for (std::string token; stream >> token;) expected.push_back(token);
        ASSERT_EQ(scanned(text, last), expected);
    }
}

// Texts of short and long, good and bad tokens between separator runs of every length, so that
// tokens fall across every position of the scanner's blocks and near the end of the buffer.
std::string randomTokens(std::mt19937_64& random, std::vector<std::string>& tokens) {
    // These are the six characters the scanner splits at; the random indices below use % 6 and
    // must change with this string.
    const char* separators = " \t\n\v\f\r";
    // The shapes include runs of exactly eight and nine digits, both sides of the int limits, and
    // tokens that fail only at their last character, such as "1-" and "1a".
    const char* shapes[] = {"0",        "-0",        "7",        "-7",        "00",          "42",         "255",
                            "12345678", "-12345678", "99999999", "123456789", "-2147483648", "2147483648", "1.5",
                            "-0.25",    "1e3",       "+3",       "-",         "+",           "1-",         "--1",
                            "1a",       "a1",        "nan",      "-inf",      "0x1F"};
    std::uniform_int_distribution<int> pick(0, 99), gap(1, 20);
    std::string text;
    tokens.clear();
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < count; ++i) {
        // The gap is at least 1, so two tokens never run together and the list of tokens stays
        // true to the text. One text in five gaps may be longer, up to 20.
        const int g = pick(random) < 80 ? 1 : gap(random);
        for (int k = 0; k < g; ++k) text += separators[random() % 6];
        std::string token;
        const int kind = pick(random);
        if (kind < 50) {
            // The shift varies the number of digits from 1 to about 19, so many of the integers
            // fit an int and many do not.
            token = std::to_string(static_cast<long long>(random() >> (random() % 64)) * (kind % 2 ? 1 : -1));
        } else if (kind < 90) {
            token = shapes[random() % (sizeof shapes / sizeof *shapes)];
        } else if (kind < 95) {
            token = "12";
            // One of the two characters is replaced. "1\0" reads as 1, but a NUL in front leaves
            // nothing to read. The slash is the character just before 0 in ASCII, so it tests the
            // lower edge of a digit check.
            token[random() % 2] = pick(random) < 50 ? '\0' : '/';  // NUL ends what the C library reads
        } else {
            token = randomDecimal(random);
        }
        // An empty token would stand in the list but give the scanner nothing to return, and the
        // two would be out of step from there on.
        if (token.empty()) token = "0";
        tokens.push_back(token);
        text += token;
    }
    // Half of the texts end in a separator and half in the last character of a token, where the
    // scanner must stop at the end of the buffer.
    if (pick(random) < 50) text += separators[random() % 6];
    return text;
}

TEST(TokenScanner, ReadsNumbersAsTheParsersAndTheCLibrary) {
    std::mt19937_64 random(21);
    Disagreements out("scanner numbers");
    std::vector<std::string> tokens;
    for (int i = 0; i < 5000; ++i) {
        const std::string text = randomTokens(random, tokens);
        // Each scanner moves on as it reads, so the same text needs two: one reads each token as a
        // double, the other as an int.
        TokenScanner doubles(text.data(), text.size()), ints(text.data(), text.size());
        for (const std::string& token : tokens) {
            double expected = 0.0, actual = 0.0;
            const bool expectedOk = referenceDouble(token, expected);
            // A refused token must be passed over all the same. If readDouble stayed on it, the
            // scanner and the list would no longer line up and later tokens would disagree.
            const bool actualOk = doubles.readDouble(actual);
            if (expectedOk != actualOk || (expectedOk && bitsOf(expected) != bitsOf(actual))) {
                out.add("double \"" + token + "\" in \"" + text + "\"");
            }
            int expectedInt = 0, actualInt = 0;
            const bool expectedIntOk = referenceInt(token, expectedInt);
            const bool actualIntOk = ints.readInt(actualInt);
            if (expectedIntOk != actualIntOk || (expectedIntOk && expectedInt != actualInt)) {
                out.add("int \"" + token + "\" in \"" + text + "\"");
            }
        }
        double rest;
        int restInt;
        // Separators after the last token must not count as one, so both reads have to fail here.
        if (doubles.readDouble(rest) || ints.readInt(restInt)) out.add("a token after the last in \"" + text + "\"");
    }
}

// Reading a run of numbers at once gives what reading them one by one gives: the same values, the
// same refusal and the scanner left at the same place. Long separator runs and tokens longer than
// the run reader's 64-byte window are mixed in.
TEST(TokenScanner, ReadingARunIsReadingEachInTurn) {
    std::mt19937_64 random(22);
    Disagreements out("runs of numbers");
    std::vector<std::string> tokens;
    for (int i = 0; i < 5000; ++i) {
        std::string text = randomTokens(random, tokens);
        // 64 to 143 spaces go in at a random place, which may be inside a token. That does no
        // harm, because this test compares two scanners with each other and not with the list.
        if (i % 3 == 0) text.insert(random() % (text.size() + 1), std::string(64 + random() % 80, ' '));
        // This puts a token of 63 to 122 characters in front, around and beyond the 64-byte
        // window.
        if (i % 5 == 0) text.insert(0, "0." + std::string(60 + random() % 60, '0') + "1 ");
        // The count runs from 0 to one more than the number of tokens, so empty runs, runs that
        // stop early and runs past the end of the text all occur.
        const std::size_t count = tokens.empty() ? 0 : random() % (tokens.size() + 2);
        TokenScanner run(text.data(), text.size()), each(text.data(), text.size());
        std::vector<double> runValues(count, -1.0), eachValues(count, -1.0);
        const bool runOk = run.readDoubles(runValues.data(), count);
        std::size_t read = 0;
        while (read < count && each.readDouble(eachValues[read])) ++read;
        // The single reads stop at the first refusal, so read is the number of values before it,
        // and the run is good only if all count values were read.
        const bool eachOk = read == count;
        if (runOk != eachOk) out.add("acceptance of " + std::to_string(count) + " in \"" + text + "\"");
        // Only the values before the first refusal are compared. They must match even if the run
        // failed, so readDoubles has to store what it read up to that point.
        for (std::size_t k = 0; k < read; ++k) {
            if (bitsOf(runValues[k]) != bitsOf(eachValues[k]))
                out.add("value " + std::to_string(k) + " in \"" + text + "\"");
        }
        // Positions are compared only after a successful run. Both scanners read one more number
        // first, so a scanner left at a wrong place shows in the value as well as in the offset.
        if (eachOk) {
            double a = 0.0, b = 0.0;
            const bool aOk = run.readDouble(a), bOk = each.readDouble(b);
            if (run.offset() != each.offset() || aOk != bOk || (aOk && bitsOf(a) != bitsOf(b))) {
                out.add("what follows " + std::to_string(count) + " in \"" + text + "\"");
            }
        }
    }
}

TEST(TokenScanner, OffsetStandsJustAfterTheToken) {
    const std::string text = "  12 345\n";
    TokenScanner scanner(text.data(), text.size());
    const char *first, *last;
    ASSERT_EQ(scanner.next(first, last), TokenScanner::Result::token);
    // The 12 fills positions 2 and 3, so the offset is 4, on the separator. The 345 ends at
    // position 7 and gives 8, which leaves the newline as the one remaining character.
    EXPECT_EQ(scanner.offset(), 4u);
    ASSERT_EQ(scanner.next(first, last), TokenScanner::Result::token);
    EXPECT_EQ(scanner.offset(), 8u);
    EXPECT_EQ(scanner.remaining(), 1u);
    // The closing newline yields the end result, not an empty token.
    EXPECT_EQ(scanner.next(first, last), TokenScanner::Result::end);
}

}  // namespace
