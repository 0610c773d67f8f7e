// The backend-neutral Foundation pieces: dictionaries and the defaults object over a store.
#include <AppKit/NSControl.h>
#include <Foundation/NSUserDefaults.h>
#include <SimDesktop.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace {

using ::testing::ElementsAre;

// Replacing a value keeps the key's first position: "second" stays ahead of "first" and now holds
// "c". Removing the key takes it out of the order.
TEST(NSDictionaryTest, KeepsKeysInTheOrderTheyWereFirstSet) {
  NSDictionary d;
  d.setObject("b", "second");
  d.setObject("a", "first");
  d.setObject("c", "second");  // replaced in place
  EXPECT_THAT(d.allKeys(), ElementsAre("second", "first"));
  EXPECT_EQ(*d.objectForKey("second")->string(), "c");
  d.removeObjectForKey("second");
  EXPECT_THAT(d.allKeys(), ElementsAre("first"));
  EXPECT_EQ(d.objectForKey("second"), nullptr);
}

class DefaultsTest : public ::testing::Test {
 protected:
  sim::Desktop desktop;
  // Two defaults objects over one store stand for two separate processes.
  NSUserDefaults reader{desktop.defaultsStore()};
  NSUserDefaults writer{desktop.defaultsStore()};
};

TEST_F(DefaultsTest, AnotherProcessesSaveIsSeenAfterSynchronize) {
  reader.addSuiteNamed("domain");
  // A suite whose domain does not exist yet reads as 0.
  EXPECT_EQ(reader.floatForKey("delay"), 0.0f);

  NSDictionary domain;
  domain.setObject(NSNumber::numberWithFloat(0.75f), "delay");
  writer.setPersistentDomain(domain, "domain");
  EXPECT_EQ(reader.floatForKey("delay"), 0.0f) << "not saved yet";
  // Saving alone is not enough: the reader sees 0.75 only after it synchronizes too.
  writer.synchronize();
  EXPECT_EQ(reader.floatForKey("delay"), 0.0f) << "the reader has not synchronized";
  reader.synchronize();
  EXPECT_EQ(reader.floatForKey("delay"), 0.75f);
}

TEST_F(DefaultsTest, AddingASuiteTwiceLeavesTheLookupsAsTheyWere) {
  NSDictionary first, second;
  first.setObject(NSNumber::numberWithFloat(1.0f), "delay");
  second.setObject(NSNumber::numberWithFloat(2.0f), "delay");
  writer.setPersistentDomain(first, "first");
  writer.setPersistentDomain(second, "second");
  writer.synchronize();
  reader.addSuiteNamed("first");
  reader.addSuiteNamed("second");
  // Adding "first" again does not move it behind "second", so the lookup still finds 1.0.
  reader.addSuiteNamed("first");
  EXPECT_EQ(reader.floatForKey("delay"), 1.0f);
}

TEST_F(DefaultsTest, FloatForKeyReadsNumbersAndNumericStringsOnly) {
  NSDictionary domain;
  domain.setObject(NSNumber::numberWithInteger(3), "integer");
  domain.setObject(NSNumber::numberWithBool(true), "boolean");
  domain.setObject("0.25", "numeric");
  domain.setObject("soon", "text");
  domain.setObject(NSDictionary{}, "dictionary");
  writer.setPersistentDomain(domain, "d");
  // The writer reads its own domain here without synchronizing.
  writer.addSuiteNamed("d");
  EXPECT_EQ(writer.floatForKey("integer"), 3.0f);
  EXPECT_EQ(writer.floatForKey("boolean"), 1.0f);
  EXPECT_EQ(writer.floatForKey("numeric"), 0.25f);
  // Non-numeric strings, dictionaries and absent keys all read as 0, while boolean true reads as
  // 1.
  EXPECT_EQ(writer.floatForKey("text"), 0.0f);
  EXPECT_EQ(writer.floatForKey("dictionary"), 0.0f);
  EXPECT_EQ(writer.floatForKey("absent"), 0.0f);
}

TEST_F(DefaultsTest, ARemovedDomainIsGoneForEveryoneAfterSynchronize) {
  writer.setPersistentDomain(NSDictionary{}, "d");
  writer.synchronize();
  ASSERT_TRUE(reader.persistentDomainForName("d"));
  writer.removePersistentDomainForName("d");
  writer.synchronize();
  reader.synchronize();
  EXPECT_FALSE(reader.persistentDomainForName("d"));
}

// Mended: the float setter skipped the range that the double setter keeps.
TEST(NSSliderTest, EverySetterKeepsTheValueWithinTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    double kept;
  };
  for (Case c : {Case{1.5, 1.5}, Case{0.1, 0.1}, Case{3.0, 3.0}, Case{0.05, 0.1}, Case{7, 3.0},
                 Case{-1, 0.1}, Case{inf, 3.0}, Case{-inf, 0.1}, Case{nan, 0.1}}) {
    SCOPED_TRACE(c.value);
    sim::Desktop desktop;  // views report their changes to it
    NSSlider slider(NSMakeRect(0, 0, 100, 20));
    slider.setMinValue(0.1);
    slider.setMaxValue(3.0);
    slider.setDoubleValue(c.value);
    EXPECT_EQ(slider.doubleValue(), c.kept);
    slider.setFloatValue(float(c.value));
    // The float setter must clamp in the same way. The result is compared as a float, since 0.1
    // does not survive the round trip through double exactly.
    EXPECT_EQ(slider.floatValue(), float(c.kept));
  }
}

}  // namespace
