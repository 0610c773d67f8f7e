// Property lists to XML and back: what bundles and defaults domains rely on.
#include <Foundation/NSPropertyList.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using ::testing::ElementsAre;

// Every hand-written text in this file starts with this header. Each text closes the plist itself,
// so the cases Unclosed and CutOffTag get their fault by leaving out "</plist>" or the rest of a
// tag.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

// Joins part to itself times times; zero or a negative count gives an empty string. For example,
// Repeated("<array>", 2) is "<array><array>".
std::string Repeated(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Builds a list of arrays nested levels deep with an empty innermost array. NestedArrays(2) is the
// header, then "<array><array></array></array></plist>".
std::string NestedArrays(int levels) {
  return kHeader + Repeated("<array>", levels) + Repeated("</array>", levels) + "</plist>";
}

// Equality alone would allow sorted keys or a kind changed on the way. The checks below also pin
// the insertion order of keys, the bits of each real, and the Integer and Boolean kinds.
TEST(PropertyListCodingTest, NestedValuesRoundTripWithKeyOrderAndExactReals) {
  NSDictionary inner;
  inner.setObject(NSNumber::numberWithBool(false), "z");
  // The "&" and "<" in this string must be escaped when written and unescaped when read.
  inner.setObject(NSArray{"a & <b>", NSNumber::numberWithInteger(-7)}, "a");
  NSDictionary root;
  root.setObject(NSNumber::numberWithDouble(0.1), "delay");
  root.setObject(NSNumber::numberWithFloat(0.6f), "float");
  // The most negative 64-bit integer must come back as an Integer, not as a real.
  root.setObject(NSNumber::numberWithInteger(std::numeric_limits<std::int64_t>::min()), "min");
  root.setObject("caf\xC3\xA9", "name");
  // The empty array and empty dictionary check that empty containers survive the trip.
  root.setObject(NSArray{inner, NSArray{}, NSDictionary{}}, "list");
  root.setObject(inner, "inner");

  const std::string xml = NSPropertyListToXML(root);
  std::optional<PropertyList> read = NSPropertyListFromXML(xml);
  ASSERT_TRUE(read) << xml;
  ASSERT_NE(read->dictionary(), nullptr);
  const NSDictionary& dict = *read->dictionary();
  EXPECT_EQ(dict, root);
  EXPECT_THAT(dict.allKeys(), ElementsAre("delay", "float", "min", "name", "list", "inner"));
  // In the inner dictionary "z" was set before "a", and it is read back in that order, so keys
  // keep insertion order rather than being sorted.
  EXPECT_THAT(dict.objectForKey("inner")->dictionary()->allKeys(), ElementsAre("z", "a"));
  // The comparisons use ==, not a tolerance, so the writer must print enough digits to recover 0.1
  // and 0.6f exactly.
  EXPECT_EQ(dict.objectForKey("delay")->number()->doubleValue(), 0.1);
  EXPECT_EQ(dict.objectForKey("float")->number()->floatValue(), 0.6f);
  EXPECT_EQ(dict.objectForKey("min")->number()->kind(), NSNumber::Kind::Integer);
  EXPECT_EQ(dict.objectForKey("inner")->dictionary()->objectForKey("z")->number()->kind(),
            NSNumber::Kind::Boolean);
}

TEST(PropertyListCodingTest, RealsThatPrintBadlyComeBackBitForBit) {
  // The values are a repeating binary fraction, a tiny normal value, the smallest subnormal, the
  // largest double, a negative value and zero.
  for (double value : {1.0 / 3.0, 1e-300, 5e-324, 1.7976931348623157e308, -2.5, 0.0}) {
    std::optional<PropertyList> read =
        NSPropertyListFromXML(NSPropertyListToXML(NSNumber::numberWithDouble(value)));
    ASSERT_TRUE(read && read->number()) << value;
    EXPECT_EQ(read->number()->doubleValue(), value);
    // -0.0 == 0.0 is true, so only signbit would catch a zero that came back with the other sign.
    EXPECT_EQ(std::signbit(read->number()->doubleValue()), std::signbit(value)) << value;
  }
}

// A dictionary that holds date and data entries is still read, but only its other keys come back.
TEST(PropertyListCodingTest, DatesAndDataAreLeftOutOfTheirDictionary) {
  std::optional<PropertyList> read = NSPropertyListFromXML(
      kHeader +
      "<dict><key>when</key><date>2020-01-01T00:00:00Z</date><key>blob</key><data>AAE=</data>"
      "<key>kept</key><string>yes</string></dict></plist>");
  ASSERT_TRUE(read && read->dictionary());
  EXPECT_THAT(read->dictionary()->allKeys(), ElementsAre("kept"));
}

// name labels the instance in test output; text is the whole input handed to the reader.
struct Rejected {
  const char* name;
  std::string text;
};

class PropertyListRejectionTest : public ::testing::TestWithParam<Rejected> {};

TEST_P(PropertyListRejectionTest, GivesNothing) {
  // Each text must give an empty optional, not a partial list.
  EXPECT_FALSE(NSPropertyListFromXML(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PropertyListRejectionTest,
    ::testing::Values(
        Rejected{"Empty", ""}, Rejected{"Prose", "this is not a property list"},
        Rejected{"OtherXml", "<?xml version=\"1.0\"?><html><body/></html>"},
        Rejected{"Unclosed", kHeader + "<dict><key>a</key><string>b</string>"},
        Rejected{"Mismatched", kHeader + "<array></dict></plist>"},
        Rejected{"UnknownEntity", kHeader + "<string>&bogus;</string></plist>"},
        Rejected{"CutOffTag", kHeader + "<dict"},
        Rejected{"RootDate", kHeader + "<date>2020-01-01T00:00:00Z</date></plist>"},
        Rejected{"DeeperThanAnyDomain", NestedArrays(100)},
        // Deep enough to exhaust the stack inside the library if it ever reached it.
        Rejected{"AbsurdlyDeep", NestedArrays(1000000)},
        // Close tags the parser ignores must not hide the depth from the check.
        Rejected{"DepthBehindCommentedCloses", kHeader + Repeated("<array><!-- </array> -->", 100) +
                                                   Repeated("</array>", 100) + "</plist>"},
        Rejected{"DepthBehindQuotedCloses", kHeader + Repeated("<array a=\"</array>\">", 100) +
                                                Repeated("</array>", 100) + "</plist>"},
        // Found by fuzzing: libplist stops the process with an assertion when it hands out a
        // key with a NUL character in it. Binary lists, {"a\0b": "x"}, {"k": "v\0w"} and
        // {"\u00e9\0": 1}.
        Rejected{"BinaryKeyWithNul",
                 std::string("bplist00\xd1\x01\x02\x53\x61\x00\x62\x51\x78\x08\x0b\x0f", 20) +
                     std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x03" +
                     std::string(15, '\0') + "\x11"},
        Rejected{"BinaryStringWithNul",
                 std::string("bplist00\xd1\x01\x02\x51\x6b\x53\x76\x00\x77\x08\x0b\x0d", 20) +
                     std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x03" +
                     std::string(15, '\0') + "\x11"},
        Rejected{"BinaryUtf16KeyWithNul",
                 std::string("bplist00\xd1\x01\x02\x62\x00\xe9\x00\x00\x10\x01\x08\x0b\x10", 21) +
                     std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x03" +
                     std::string(15, '\0') + "\x12"}),
    [](const auto& info) { return std::string(info.param.name); });

// Thirty-two levels are accepted here, while the DeeperThanAnyDomain case rejects 100, so the
// depth limit lies between the two.
TEST(PropertyListCodingTest, NestingThatADomainMightHaveIsRead) {
  std::optional<PropertyList> read = NSPropertyListFromXML(NestedArrays(32));
  ASSERT_TRUE(read);
  int depth = 0;
  // The walk follows the first element of each array and stops at the innermost empty array. That
  // array is not counted, so 32 levels give a depth of 31.
  for (const PropertyList* value = &*read; value->array() && !value->array()->empty();
       value = &value->array()->front()) {
    ++depth;
  }
  EXPECT_EQ(depth, 31);
}

}  // namespace
