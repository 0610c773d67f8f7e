// Property lists to XML and back: what bundles and defaults domains rely on.
#include <Foundation/NSPropertyList.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using namespace std::string_literals;

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

std::string Repeated(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

std::string NestedArrays(int levels) {
  return kHeader + Repeated("<array>", levels) + Repeated("</array>", levels) + "</plist>";
}

TEST(PropertyListCodingTest, NestedValuesRoundTripWithKeyOrderAndExactReals) {
  NSDictionary inner;
  inner.setObject(NSNumber::numberWithBool(false), "z");
  inner.setObject(NSArray{"a & <b>", NSNumber::numberWithInteger(-7)}, "a");
  NSDictionary root;
  root.setObject(NSNumber::numberWithDouble(0.1), "delay");
  root.setObject(NSNumber::numberWithFloat(0.6f), "float");
  root.setObject(NSNumber::numberWithInteger(std::numeric_limits<std::int64_t>::min()), "min");
  root.setObject("caf\xC3\xA9", "name");
  root.setObject(NSArray{inner, NSArray{}, NSDictionary{}}, "list");
  root.setObject(inner, "inner");

  const std::string xml = NSPropertyListToXML(root);
  std::optional<PropertyList> read = NSPropertyListFromXML(xml);
  ASSERT_TRUE(read) << xml;
  ASSERT_NE(read->dictionary(), nullptr);
  const NSDictionary& dict = *read->dictionary();
  EXPECT_EQ(dict, root);
  EXPECT_THAT(dict.allKeys(), ElementsAre("delay", "float", "min", "name", "list", "inner"));
  EXPECT_THAT(dict.objectForKey("inner")->dictionary()->allKeys(), ElementsAre("z", "a"));
  EXPECT_EQ(dict.objectForKey("delay")->number()->doubleValue(), 0.1);
  EXPECT_EQ(dict.objectForKey("float")->number()->floatValue(), 0.6f);
  EXPECT_EQ(dict.objectForKey("min")->number()->kind(), NSNumber::Kind::Integer);
  EXPECT_EQ(dict.objectForKey("inner")->dictionary()->objectForKey("z")->number()->kind(),
            NSNumber::Kind::Boolean);
}

TEST(PropertyListCodingTest, RealsThatPrintBadlyComeBackBitForBit) {
  for (double value : {1.0 / 3.0, 1e-300, 5e-324, 1.7976931348623157e308, -2.5, 0.0}) {
    std::optional<PropertyList> read =
        NSPropertyListFromXML(NSPropertyListToXML(NSNumber::numberWithDouble(value)));
    ASSERT_TRUE(read && read->number()) << value;
    EXPECT_EQ(read->number()->doubleValue(), value);
    EXPECT_EQ(std::signbit(read->number()->doubleValue()), std::signbit(value)) << value;
  }
}

TEST(PropertyListCodingTest, DatesAndDataInXMLAreRead) {
  std::optional<PropertyList> read = NSPropertyListFromXML(
      kHeader +
      "<dict><key>when</key><date>2001-01-02T00:00:00Z</date><key>blob</key><data>AAE=</data>"
      "<key>kept</key><string>yes</string></dict></plist>");
  ASSERT_TRUE(read && read->dictionary());
  const NSDictionary& dict = *read->dictionary();
  EXPECT_THAT(dict.allKeys(), ElementsAre("when", "blob", "kept"));
  ASSERT_TRUE(dict.objectForKey("when")->date());
  EXPECT_EQ(dict.objectForKey("when")->date()->timeIntervalSinceReferenceDate(), 86400.0);
  ASSERT_TRUE(dict.objectForKey("blob")->data());
  EXPECT_EQ(dict.objectForKey("blob")->data()->bytes(), std::string("\0\1", 2));
  // A date alone is a property list too.
  std::optional<PropertyList> root =
      NSPropertyListFromXML(kHeader + "<date>2001-01-01T00:01:00Z</date></plist>");
  ASSERT_TRUE(root && root->date());
  EXPECT_EQ(root->date()->timeIntervalSinceReferenceDate(), 60.0);
}

// --- every value a domain of another program may hold survives our rewrite of it

struct RoundTrip {
  const char* name;
  PropertyList value;
  bool fitsXML;  // whether the file may stay in the XML form
};

std::string Bytes(std::string_view text) {
  return std::string(text);
}

NSDictionary ManyKeys(int count) {
  NSDictionary dict;
  for (int i = 0; i < count; ++i)
    dict.setObject(NSNumber::numberWithInteger(i), "k" + std::to_string(i));
  return dict;
}

class PropertyListRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PropertyListRoundTripTest, ComesBackEqualAndOfTheSameKind) {
  // Inside a dictionary beside an ordinary entry, as in another program's domain.
  NSDictionary domain;
  domain.setObject("ordinary", "Before");
  domain.setObject(GetParam().value, "Value");
  domain.setObject(NSNumber::numberWithBool(true), "After");

  const std::string file = NSPropertyListToFileData(domain);
  EXPECT_EQ(file.starts_with("<?xml"), GetParam().fitsXML) << file.substr(0, 8);
  std::optional<PropertyList> read = NSPropertyListFromXML(file);
  ASSERT_TRUE(read && read->dictionary());
  EXPECT_THAT(read->dictionary()->allKeys(), ElementsAre("Before", "Value", "After"));
  const PropertyList& value = *read->dictionary()->objectForKey("Value");
  EXPECT_EQ(value, GetParam().value);
  if (const NSNumber* number = GetParam().value.number()) {
    ASSERT_TRUE(value.number());
    EXPECT_EQ(value.number()->kind(), number->kind());
    EXPECT_EQ(std::signbit(value.number()->doubleValue()), std::signbit(number->doubleValue()));
  }
  // And once more: the file we wrote is what the next rewrite starts from.
  EXPECT_EQ(NSPropertyListToFileData(*read), file);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    EveryType, PropertyListRoundTripTest,
    ::testing::Values(
        RoundTrip{"PlainString", "/Applications/Other.app", true},
        RoundTrip{"EmptyString", "", true},
        RoundTrip{"MarkupString", "a <b> & \"c\" ]]>", true},
        RoundTrip{"AccentsAndAstral", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        RoundTrip{"StringWithNul", Bytes(std::string_view("before\0after", 12)), false},
        RoundTrip{"NonAsciiWithNul", Bytes(std::string_view("\xC3\xA9\0\xC3\xA9", 5)), false},
        RoundTrip{"LongStringWithNul", Bytes(std::string(40, 'x') + '\0' + std::string(40, 'y')),
                  false},
        RoundTrip{"Zero", NSNumber::numberWithInteger(0), true},
        RoundTrip{"OneByte", NSNumber::numberWithInteger(255), true},
        RoundTrip{"TwoBytes", NSNumber::numberWithInteger(65535), true},
        RoundTrip{"FourBytes", NSNumber::numberWithInteger(4294967295), true},
        RoundTrip{"EightBytes", NSNumber::numberWithInteger(std::int64_t{1} << 40), true},
        RoundTrip{"MinusOne", NSNumber::numberWithInteger(-1), true},
        RoundTrip{"Int64Min", NSNumber::numberWithInteger(std::numeric_limits<std::int64_t>::min()),
                  true},
        RoundTrip{"Int64Max", NSNumber::numberWithInteger(std::numeric_limits<std::int64_t>::max()),
                  true},
        RoundTrip{"UInt64Max",
                  NSNumber::numberWithUnsignedInteger(std::numeric_limits<std::uint64_t>::max()),
                  false},
        RoundTrip{"True", NSNumber::numberWithBool(true), true},
        RoundTrip{"False", NSNumber::numberWithBool(false), true},
        RoundTrip{"Tenth", NSNumber::numberWithDouble(0.1), true},
        RoundTrip{"FloatDelay", NSNumber::numberWithFloat(0.6f), true},
        RoundTrip{"NegativeZero", NSNumber::numberWithDouble(-0.0), false},
        RoundTrip{"Denormal", NSNumber::numberWithDouble(5e-324), true},
        RoundTrip{"NaN", NSNumber::numberWithDouble(kNaN), true},
        RoundTrip{"Infinity", NSNumber::numberWithDouble(kInfinity), true},
        RoundTrip{"MinusInfinity", NSNumber::numberWithDouble(-kInfinity), true},
        RoundTrip{"WholeSecondDate", NSDate::dateWithTimeIntervalSinceReferenceDate(786000000), true},
        RoundTrip{"DateBefore2001", NSDate::dateWithTimeIntervalSinceReferenceDate(-86400), true},
        RoundTrip{"FractionalDate",
                  NSDate::dateWithTimeIntervalSinceReferenceDate(786000000.123456789), false},
        RoundTrip{"FarDate", NSDate::dateWithTimeIntervalSinceReferenceDate(1e12), false},
        RoundTrip{"EmptyData", NSData(), true},
        RoundTrip{"DataWithNuls", NSData(std::string("\0\xFF\0bookmark", 11)), true},
        RoundTrip{"EmptyArray", NSArray{}, true},
        RoundTrip{"EmptyDictionary", NSDictionary{}, true},
        RoundTrip{"NestedMix",
                  NSArray{NSArray{NSData(std::string("\1", 1)), ManyKeys(3)},
                          NSDate::dateWithTimeIntervalSinceReferenceDate(0.5), "deep"},
                  false},
        RoundTrip{"KeyWithNul", [] {
                    NSDictionary dict;
                    dict.setObject("v", std::string("a\0b", 3));
                    return PropertyList(dict);
                  }(),
                  false},
        // Fifteen or more items take a longer count in the binary form.
        RoundTrip{"ManyKeysBinary",
                  NSArray{ManyKeys(300), Bytes(std::string_view("\0", 1))}, false},
        RoundTrip{"ManyItemsBinary",
                  NSArray(70000, PropertyList(Bytes(std::string_view("x\0", 2)))), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A binary list made of the given encoded objects, with one-byte offsets and references; the
// trailer's fields may be forced to lie.
struct BinaryLayout {
  std::vector<std::string> objects;
  std::uint64_t top = 0;
  std::optional<std::uint64_t> objectCount = std::nullopt;
  std::optional<std::uint64_t> tableOffset = std::nullopt;
};

std::string Binary(const BinaryLayout& layout) {
  std::string out = "bplist00";
  std::string table;
  for (const std::string& object : layout.objects) {
    table.push_back(static_cast<char>(out.size()));
    out += object;
  }
  const std::uint64_t tableOffset = layout.tableOffset.value_or(out.size());
  out += table;
  out.append(6, '\0');
  out += '\x01';  // offset size
  out += '\x01';  // reference size
  auto append64 = [&](std::uint64_t value) {
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  append64(layout.objectCount.value_or(layout.objects.size()));
  append64(layout.top);
  append64(tableOffset);
  return out;
}

std::string Obj(std::initializer_list<unsigned> bytes) {
  std::string out;
  for (unsigned byte : bytes) out.push_back(static_cast<char>(byte));
  return out;
}

// { "a<U+0000>b": "x" } with the key in UTF-16, as another program's file may have it:
// libplist 2.2 aborts the whole process on reading that key.
std::string BinaryWithUTF16NulKey() {
  return Binary({{Obj({0xD1, 1, 2}), Obj({0x63, 0, 'a', 0, 0, 0, 'b'}), Obj({0x51, 'x'})}});
}

// Levels of arrays, each holding the next level fourteen times: a few hundred bytes that
// unfold to 14^24 values.
std::string BinarySharingBomb() {
  BinaryLayout layout;
  constexpr unsigned kLevels = 24;
  for (unsigned level = 0; level < kLevels; ++level) {
    std::string array(1, static_cast<char>(0xAE));
    array.append(14, static_cast<char>(level + 1));
    layout.objects.push_back(array);
  }
  layout.objects.push_back(Obj({0x08}));
  return Binary(layout);
}

TEST(PropertyListCodingTest, BinaryKeyHoldingNulIsReadWhole) {
  std::optional<PropertyList> read = NSPropertyListFromXML(BinaryWithUTF16NulKey());
  ASSERT_TRUE(read && read->dictionary());
  EXPECT_THAT(read->dictionary()->allKeys(), ElementsAre(std::string("a\0b", 3)));
}

struct Rejected {
  const char* name;
  std::string text;
};

class PropertyListRejectionTest : public ::testing::TestWithParam<Rejected> {};

TEST_P(PropertyListRejectionTest, GivesNothing) {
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
        Rejected{"DeeperThanAnyDomain", NestedArrays(100)},
        // Deep enough to exhaust the stack inside the library if it ever reached it.
        Rejected{"AbsurdlyDeep", NestedArrays(1000000)},
        // Close tags the parser ignores must not hide the depth from the check.
        Rejected{"DepthBehindCommentedCloses", kHeader + Repeated("<array><!-- </array> -->", 100) +
                                                   Repeated("</array>", 100) + "</plist>"},
        Rejected{"DepthBehindQuotedCloses", kHeader + Repeated("<array a=\"</array>\">", 100) +
                                                Repeated("</array>", 100) + "</plist>"},
        // XML has no NUL character; libplist 2.2 would keep a raw one in a key and abort.
        Rejected{"XmlNulByteInKey",
                 kHeader + "<dict><key>a\0b</key><string>x</string></dict></plist>"s},
        Rejected{"XmlNulReferenceInKey",
                 kHeader + "<dict><key>a&#0;b</key><string>x</string></dict></plist>"},
        Rejected{"BinaryCutOff", BinaryWithUTF16NulKey().substr(0, 50)},
        Rejected{"BinaryOnlyHeader", "bplist00"},
        Rejected{"BinaryTopPastObjects", Binary({{Obj({0x08})}, 3})},
        Rejected{"BinaryMoreObjectsThanTable", Binary({{Obj({0x08})}, 0, 1000})},
        Rejected{"BinaryTableInTrailer", Binary({{Obj({0x08})}, 0, {}, 200})},
        Rejected{"BinaryTableInHeader", Binary({{Obj({0x08})}, 0, {}, 2})},
        Rejected{"BinaryArrayHoldingItself", Binary({{Obj({0xA1, 0})}})},
        Rejected{"BinaryDictionaryHoldingItself", Binary({{Obj({0xD1, 1, 0}), Obj({0x51, 'k'})}})},
        Rejected{"BinarySharingBomb", BinarySharingBomb()},
        Rejected{"BinaryHugeCount",
                 Binary({{Obj({0xAF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}})},
        Rejected{"BinaryStringPastEnd", Binary({{Obj({0x5F, 0x10, 0xF0, 'a'})}})},
        Rejected{"BinaryUid", Binary({{Obj({0xA1, 1}), Obj({0x80, 0x01})}})},
        Rejected{"BinarySet", Binary({{Obj({0xC1, 1}), Obj({0x08})}})},
        Rejected{"BinaryNumberAsKey", Binary({{Obj({0xD1, 1, 1}), Obj({0x10, 0x01})}})},
        Rejected{"BinaryIntegerWiderThan64Bits",
                 Binary({{Obj({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})}})},
        Rejected{"BinaryUnknownMarker", Binary({{Obj({0x70})}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The dictionary's index must follow its entries through removals and replacements.
TEST(PropertyListCodingTest, DictionaryKeepsOrderAndFindsEveryKeyAfterRemovals) {
  NSDictionary dict;
  for (const char* key : {"a", "b", "c", "d"}) dict.setObject(key, key);
  dict.removeObjectForKey("b");
  dict.removeObjectForKey("missing");
  dict.setObject("again", "b");
  dict.setObject("C", "c");
  EXPECT_THAT(dict.allKeys(), ElementsAre("a", "c", "d", "b"));
  for (const auto& [key, value] : dict) {
    ASSERT_NE(dict.objectForKey(key), nullptr) << key;
    EXPECT_EQ(dict.objectForKey(key), &value) << key;
  }
  EXPECT_EQ(*dict.objectForKey("c")->string(), "C");
  EXPECT_EQ(dict.objectForKey("missing"), nullptr);
  NSDictionary reordered;
  for (const char* key : {"b", "d", "c", "a"}) reordered.setObject(*dict.objectForKey(key), key);
  EXPECT_EQ(dict, reordered);
}

TEST(PropertyListCodingTest, NestingThatADomainMightHaveIsRead) {
  std::optional<PropertyList> read = NSPropertyListFromXML(NestedArrays(32));
  ASSERT_TRUE(read);
  int depth = 0;
  for (const PropertyList* value = &*read; value->array() && !value->array()->empty();
       value = &value->array()->front()) {
    ++depth;
  }
  EXPECT_EQ(depth, 31);
}

}  // namespace
