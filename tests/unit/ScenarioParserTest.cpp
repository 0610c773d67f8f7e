// tandrel-replay's scenario files: a bad line is reported with its number, never run.
#include <Scenario.h>
#include <ScenarioRunner.h>

#include <sstream>

#include <gtest/gtest.h>

namespace {

struct BadScenario {
  const char* text;
  int line;
  const char* message;
  friend void PrintTo(const BadScenario& c, std::ostream* os) { *os << c.text; }
};

class BadScenarioFile : public ::testing::TestWithParam<BadScenario> {};

TEST_P(BadScenarioFile, IsRejectedWithTheLineAndTheReason) {
  auto parsed = replay::ParseScenario(GetParam().text);
  auto* error = std::get_if<replay::ParseError>(&parsed);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->line, GetParam().line);
  EXPECT_EQ(error->message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Replay, BadScenarioFile,
    ::testing::Values(
        BadScenario{"launch\nprss 1 2\n", 2, "unknown command 'prss'"},
        BadScenario{"# note\n\npress 1\n", 3,
                    "press: usage: press X Y [button N] [clicks N] [modifiers a,b]"},
        BadScenario{"press 1 two\n", 1, "press: 'two' is not a number (the press point)"},
        BadScenario{"press 1 2 button 4\n", 1, "press: button must be 1, 2 or 3"},
        BadScenario{"press 1 2 modifiers shift,hyper\n", 1,
                    "press: unknown modifier 'hyper' (shift, control, option, command, caps-lock)"},
        BadScenario{"press 1 2 clicks\n", 1, "press: 'clicks' needs a value"},
        BadScenario{"release 1 2 clicks 2\n", 1, "release: unknown option 'clicks'"},
        BadScenario{"at 2 launch\nat 1 wait\n", 2, "time 1 goes back before an earlier line"},
        BadScenario{"at -1 launch\n", 1, "'-1' is not a time in seconds (0 to a day)"},
        BadScenario{"at nan launch\n", 1, "'nan' is not a time in seconds (0 to a day)"},
        BadScenario{"at 1e9 launch\n", 1, "'1e9' is not a time in seconds (0 to a day)"},
        BadScenario{"press 1e300 2\n", 1, "press: '1e300' is out of range (the press point)"},
        BadScenario{"install-status 1e300\n", 1,
                    "install-status: '1e300' is not a whole number (a status)"},
        BadScenario{"element-query-error -25.5\n", 1,
                    "element-query-error: '-25.5' is not a whole number (an error code)"},
        BadScenario{"expect posted-calls 1e300\n", 1,
                    "expect: '1e300' is not a whole number (a count)"},
        BadScenario{"expect notifications Ping -1\n", 1,
                    "expect: '-1' is not a whole number (a count)"},
        BadScenario{"at 1\n", 1, "a command must follow the time"},
        BadScenario{"at\n", 1, "'at' needs a time in seconds"},
        BadScenario{"accessibility maybe\n", 1, "accessibility: usage: accessibility on|off"},
        BadScenario{"double-click-interval 1e300\n", 1,
                    "double-click-interval: ticks must be 0 to 6000"},
        BadScenario{"element row 0 0 10\n", 1,
                    "element: usage: element NAME X Y WIDTH HEIGHT ROLE|not-a-string"},
        BadScenario{"stored-delay soon\n", 1,
                    "stored-delay: 'soon' is not a number (seconds, or none)"},
        BadScenario{"expect pongs 1\n", 1, "expect: cannot expect 'pongs'"}));

TEST(ScenarioFile, KeepsTimesAndArgumentsOfGoodLines) {
  auto parsed = replay::ParseScenario(
      "element row 20 40 400 20 AXRow  # a row\nat 0.5 press 100 50 clicks 1\nat 0.5 wait\n");
  auto* scenario = std::get_if<replay::Scenario>(&parsed);
  ASSERT_NE(scenario, nullptr);
  ASSERT_EQ(scenario->steps.size(), 3u);
  EXPECT_FALSE(scenario->steps[0].at);
  EXPECT_EQ(scenario->steps[0].numbers, (std::vector<double>{20, 40, 400, 20}));
  EXPECT_EQ(scenario->steps[1].at, 0.5);
  EXPECT_EQ(scenario->steps[1].command, "press");
  EXPECT_EQ(scenario->steps[1].numbers, (std::vector<double>{100, 50}));
  EXPECT_EQ(scenario->steps[2].line, 3);
}

// Numbers are read once, by the parser: every spelling it accepts means the same to the run.
TEST(ScenarioFile, TheRunTakesEveryNumberAsTheParserReadIt) {
  auto parsed = replay::ParseScenario(
      "double-click-interval 3e1\n"
      "element row 0 0 400 20 AXRow\n"
      "launch\n"
      "at 1 press 100 10 clicks .1e1 button 1.0\n"
      "at 2 release 100 10 button 1e0\n"
      "at 3 expect posted-calls 0.3e1\n");
  auto* scenario = std::get_if<replay::Scenario>(&parsed);
  ASSERT_NE(scenario, nullptr);
  EXPECT_EQ(scenario->steps[0].numbers, std::vector<double>{30});
  EXPECT_EQ(scenario->steps[3].clicks, 1u);
  EXPECT_EQ(scenario->steps[3].button, 1);
  EXPECT_EQ(scenario->steps[4].button, 1);
  std::ostringstream timeline;
  // 1.2 x 30 ticks: the hold opens the menu (two posting calls), the release adds one.
  EXPECT_EQ(replay::RunScenario(*scenario, timeline), 0) << timeline.str();
  EXPECT_NE(timeline.str().find("timer armed: context-menu timer, fires in 0.600 s"),
            std::string::npos)
      << timeline.str();
}

// The pane's steps after "pane unload" or "pane quit" called into the pane
// that had gone.
TEST(ScenarioFile, PaneStepsAfterThePaneHasGoneAreReportedNotRun) {
  for (const char* end : {"unload", "quit"}) {
    SCOPED_TRACE(end);
    auto parsed = replay::ParseScenario(std::string("pane show\npane ") + end +
                                        "\npane show\npane on\npane slider 1\npane state\n");
    auto* scenario = std::get_if<replay::Scenario>(&parsed);
    ASSERT_NE(scenario, nullptr);
    std::ostringstream timeline;
    EXPECT_EQ(replay::RunScenario(*scenario, timeline), 0);
    for (const char* action : {"show", "on", "slider"}) {
      EXPECT_NE(timeline.str().find(std::string("pane ") + action + ": the pane is not loaded"),
                std::string::npos)
          << timeline.str();
    }
  }
}

}  // namespace
