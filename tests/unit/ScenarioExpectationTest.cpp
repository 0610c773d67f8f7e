// The ordered expectations of scenario files: each takes the next event of its stream and must
// match it exactly, inside its window. The same judging serves both desktops' runners.
#include <Observations.h>
#include <Scenario.h>
#include <ScenarioRunner.h>

#include <sstream>

#include <gtest/gtest.h>

namespace {

using replay::Expectation;
using replay::Stream;

// Builds an expectation on the posted stream that is not a no-more check. It has a window only
// when within is given.
Expectation Posted(const std::string& event, std::optional<double> within = std::nullopt) {
  return {Stream::posted, event, false, within};
}

// stepTime is the time of the expect step, and final says whether the run has ended. met is the
// verdict wanted, and text is the verdict's exact wording.
struct JudgeCase {
  const char* name;
  Expectation expected;
  double stepTime;
  bool final;
  std::optional<bool> met;  // nullopt: still waiting
  const char* text;
};

// Prints only the name, so gtest labels a failing case by it.
void PrintTo(const JudgeCase& c, std::ostream* os) {
  *os << c.name;
}

class Judging : public ::testing::TestWithParam<JudgeCase> {};

// Seen: secondary-down at 0.6, secondary-up at 1.2.
TEST_P(Judging, TakesTheFirstUnjudgedEventOfTheStream) {
  // A new Observations is built for each case, so every case judges against the same first events.
  // The log event is out of time order, which shows that each stream is judged on its own.
  replay::Observations seen;
  seen.add(Stream::posted, 0.6, "secondary-down 100 50");
  seen.add(Stream::posted, 1.2, "secondary-up 100 50");
  seen.add(Stream::log, 0.1, "something");
  const JudgeCase& c = GetParam();
  auto verdict = seen.judge(c.expected, c.stepTime, c.final);
  // A verdict must be present exactly when the case expects one; the empty-stream case that is not
  // final gets none.
  ASSERT_EQ(verdict.has_value(), c.met.has_value());
  if (!verdict) return;
  EXPECT_EQ(verdict->met, *c.met);
  EXPECT_EQ(verdict->text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Replay, Judging,
    ::testing::Values(JudgeCase{"Matches", Posted("secondary-down 100 50"), 1.0, true, true,
                                "at 0.600"},
                      JudgeCase{"OtherPoint", Posted("secondary-down 101 50"), 1.0, true, false,
                                "found 'secondary-down 100 50' at 0.600"},
                      JudgeCase{"OtherButtonChange", Posted("secondary-up 100 50"), 1.0, true,
                                false, "found 'secondary-down 100 50' at 0.600"},
                      JudgeCase{"InsideItsWindow", Posted("secondary-down 100 50", 0.1), 0.55, true,
                                true, "at 0.600"},
                      JudgeCase{"BeforeItsWindow", Posted("secondary-down 100 50", 0.3), 0.7, true,
                                false, "came at 0.600, outside 0.700 to 1.000"},
                      JudgeCase{"AfterItsWindow", Posted("secondary-down 100 50", 0.05), 0.5, true,
                                false, "came at 0.600, outside 0.500 to 0.550"},
                      JudgeCase{"SomethingLeftWhereNothingMoreIsExpected",
                                Expectation{Stream::log, "", true, std::nullopt}, 1.0, true, false,
                                "found 'something' at 0.100"},
                      JudgeCase{"AnEmptyStreamWaitsUntilFinal",
                                Expectation{Stream::notification, "Pong", false, std::nullopt}, 1.0,
                                false, std::nullopt, ""},
                      JudgeCase{"AnEmptyStreamFailsWhenFinal",
                                Expectation{Stream::notification, "Pong", false, std::nullopt}, 1.0,
                                true, false, "nothing came"},
                      JudgeCase{"NothingMoreInAnEmptyStream",
                                Expectation{Stream::received, "", true, std::nullopt}, 1.0, true,
                                true, "nothing more"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each judge call uses up the event it takes, whether or not it matches.
TEST(Judging, EachEventIsJudgedOnceInOrder) {
  replay::Observations seen;
  seen.add(Stream::posted, 0.6, "secondary-down 100 50");
  seen.add(Stream::posted, 1.2, "secondary-up 100 50");
  EXPECT_TRUE(seen.judge(Posted("secondary-down 100 50"), 2, true)->met);
  EXPECT_TRUE(seen.judge(Posted("secondary-up 100 50"), 2, true)->met);
  // Both posted events have been used up and the run is final, so this third check finds nothing
  // and fails.
  EXPECT_FALSE(seen.judge(Posted("secondary-up 100 50"), 2, true)->met);
}

// A hold on a row on the simulated desktop, checked by expectations that are each wrong in one
// way: every one of them fails, and says what it found.
TEST(ScenarioRun, AWrongExpectationFailsWithWhatItFound) {
  // The window of the 0.700 step runs from 0.7 to 0.9, but the secondary-down came at 0.6, so that
  // step fails as early. Each failure message names the scenario line of its expectation.
  auto parsed = replay::ParseScenario(
      "element row 20 40 400 20 AXRow\n"
      "stored-delay 0.5\n"
      "launch\n"
      "at 0.100 press 100 50\n"
      "at 0.300 expect no-more posted\n"                           // fine: nothing yet
      "at 0.700 expect posted secondary-down 100 50 within 0.2\n"  // came at 0.6: early
      "at 1.000 release 100 50\n"
      "expect posted secondary-up 101 50\n"         // another point
      "expect app-received press primary 100 50\n"  // fine
      "expect app-received press primary 100 50\n"  // the secondary's
      "expect log \"anything\"\n"                   // nothing logged
      "expect no-more app-received\n");             // two releases left
  auto* scenario = std::get_if<replay::Scenario>(&parsed);
  ASSERT_NE(scenario, nullptr) << std::get<replay::ParseError>(parsed).message;
  std::ostringstream timeline;
  // Seven expectations are made and five fail; the no-more check at 0.300 and the first
  // app-received press pass.
  EXPECT_EQ(replay::RunScenario(*scenario, timeline), 5) << timeline.str();
  for (const char* failure : {
           "expect posted secondary-down 100 50 within 0.2: FAILED, line 6 came at 0.600, "
           "outside 0.700 to 0.900",
           "expect posted secondary-up 101 50: FAILED, line 8 found 'secondary-up 100 50' at "
           "1.000",
           "expect app-received press primary 100 50: FAILED, line 10 found 'press secondary 100 "
           "50' at 0.600",
           "expect log anything: FAILED, line 11 nothing came",
           "expect no-more app-received: FAILED, line 12 found 'release primary 100 50' at 1.000",
       }) {
    // Each failure is looked for as a substring anywhere in the timeline, so its order among the
    // lines is not checked.
    EXPECT_NE(timeline.str().find(failure), std::string::npos) << failure << "\n" << timeline.str();
  }
}

}  // namespace
