// tandrel-replay's scenario files: a bad line is reported with its number, never run.
#include <Scenario.h>
#include <ScenarioRunner.h>

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace {

// line is the 1-based scenario line that the error must name, and message must match the error
// text exactly.
struct BadScenario {
  const char* text;
  int line;
  const char* message;
  // Prints the scenario text, so a failing instance shows its input.
  friend void PrintTo(const BadScenario& c, std::ostream* os) { *os << c.text; }
};

class BadScenarioFile : public ::testing::TestWithParam<BadScenario> {};

TEST_P(BadScenarioFile, IsRejectedWithTheLineAndTheReason) {
  // ParseScenario returns either a Scenario or a ParseError; these inputs must all give the error.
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
        BadScenario{"expect pongs 1\n", 1, "expect: cannot expect 'pongs'"},
        // The ordered expectations.
        BadScenario{"expect posted secondary-left 1 2\n", 1,
                    "expect: 'secondary-left' is not a button change (primary-down, secondary-up, "
                    "...)"},
        BadScenario{"expect posted down 1 2\n", 1,
                    "expect: 'down' is not a button change (primary-down, secondary-up, ...)"},
        BadScenario{"expect posted secondary-down 1\n", 1,
                    "expect: usage: expect posted BUTTON-down|BUTTON-up X Y [within SECONDS]"},
        BadScenario{"expect posted secondary-down 1 nan\n", 1,
                    "expect: the point must be two numbers"},
        BadScenario{"expect app-received press middle 1 2\n", 1,
                    "expect: 'middle' is not a button (primary, secondary, tertiary)"},
        BadScenario{"expect app-received click primary 1 2\n", 1,
                    "expect: usage: expect app-received press|release BUTTON X Y [within SECONDS]"},
        BadScenario{"expect posted secondary-up 1 2 within 0\n", 1,
                    "expect: '0' is not a window in seconds (above 0, at most 60)"},
        BadScenario{"expect posted secondary-up 1 2 within 61\n", 1,
                    "expect: '61' is not a window in seconds (above 0, at most 60)"},
        BadScenario{"expect no-more clicks\n", 1,
                    "expect: no stream 'clicks' (posted, app-received, log, notification)"},
        BadScenario{"expect no-more log within 1\n", 1, "expect: no-more takes no window"},
        BadScenario{"expect log no quotes\n", 1, "the log line goes in double quotes"},
        BadScenario{"expect log \"open\n", 1, "a quote is not closed"},
        BadScenario{"expect log \"a\"b\n", 1, "a closing quote must end its word"},
        BadScenario{"notify \"Ping\"\n", 1, "only a log line goes in double quotes"},
        BadScenario{"expect log\n", 1, "expect: usage: expect log ..."},
        // Both desktops must take each action at the same time: none inside a window.
        BadScenario{"at 1 expect posted secondary-down 1 2 within 0.5\nat 1.2 release 1 2\n", 2,
                    "release at 1.2 comes inside the window of line 1, which ends at 1.5"},
        BadScenario{"at 1 expect posted secondary-down 1 2 within 0.5\nrelease 1 2\n", 2,
                    "release at 1 comes inside the window of line 1, which ends at 1.5"},
        BadScenario{"launch\ndesktops simulated\n", 2,
                    "desktops: say it once, before the first step"},
        BadScenario{"desktops both\ndesktops real\n", 2,
                    "desktops: say it once, before the first step"},
        BadScenario{"desktops sometimes\n", 1, "desktops: usage: desktops simulated|real|both"},
        BadScenario{"stored-version\n", 1, "stored-version: usage: stored-version VERSION|none"},
        BadScenario{"pane dismiss-alert now\n", 1,
                    "pane: usage: pane show|leave|on|off|release-slider|state|unload|quit|"
                    "open-universal-access|dismiss-alert, pane slider SECONDS, or pane "
                    "accessibility on|off"}));

TEST(ScenarioFile, ReadsOrderedExpectationsInTheWordsTheRunnersDescribeEventsIn) {
  // A "#" outside quotes starts a comment, but inside a quoted log line it is kept. The "desktops"
  // line sets a field rather than adding a step, so seven lines give six steps.
  auto parsed = replay::ParseScenario(
      "desktops simulated  # why, in a comment\n"
      "at 0.5 expect posted secondary-down 100.5 50 within 0.25\n"
      "expect app-received release primary 3 4\n"
      "expect log \"Error # not a comment\"   # but this is\n"
      "expect notification com.corvantix.tandrel.Pong within 1\n"
      "at 2 expect no-more posted\n"
      "expect no-more app-received\n");
  auto* scenario = std::get_if<replay::Scenario>(&parsed);
  ASSERT_NE(scenario, nullptr) << std::get<replay::ParseError>(parsed).message;
  EXPECT_EQ(scenario->desktops, replay::Desktops::simulated);
  ASSERT_EQ(scenario->steps.size(), 6u);
  // Holds the fields that each parsed expectation must carry, in scenario order.
  struct Want {
    replay::Stream stream;
    const char* event;
    std::optional<double> within;
    bool noMore;
  };
  // A no-more expectation has an empty event and no window. A "within 1" on a notification is kept
  // as 1.0.
  const Want wants[] = {
      {replay::Stream::posted, "secondary-down 100.5 50", 0.25, false},
      {replay::Stream::received, "release primary 3 4", std::nullopt, false},
      {replay::Stream::log, "Error # not a comment", std::nullopt, false},
      {replay::Stream::notification, "com.corvantix.tandrel.Pong", 1.0, false},
      {replay::Stream::posted, "", std::nullopt, true},
      {replay::Stream::received, "", std::nullopt, true},
  };
  for (std::size_t i = 0; i < std::size(wants); ++i) {
    SCOPED_TRACE(i);
    // Only expect steps carry an expectation, so the ASSERT stops the loop on any other kind of
    // step.
    const auto& e = scenario->steps[i].expectation;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->stream, wants[i].stream);
    EXPECT_EQ(e->event, wants[i].event);
    EXPECT_EQ(e->within, wants[i].within);
    EXPECT_EQ(e->noMore, wants[i].noMore);
  }
  // The runners describe what they saw with the same words.
  EXPECT_EQ(replay::DescribePosted(2, true, 100.5, 50), wants[0].event);
  // false with button 1 reads as "release primary 3 4".
  EXPECT_EQ(replay::DescribeReceived(false, 1, 3, 4), wants[1].event);
}

// The "element" line has no "at", so its step has no time. Its numbers hold only the numeric
// arguments, not the name or the role.
TEST(ScenarioFile, KeepsTimesAndArgumentsOfGoodLines) {
  auto parsed = replay::ParseScenario(
      "element row 20 40 400 20 AXRow  # a row\nat 0.5 press 100 50 clicks 1\nat 0.5 wait\n");
  auto* scenario = std::get_if<replay::Scenario>(&parsed);
  ASSERT_NE(scenario, nullptr);
  ASSERT_EQ(scenario->steps.size(), 3u);
  EXPECT_FALSE(scenario->steps[0].at);
  EXPECT_EQ(scenario->steps[0].numbers, (std::vector<double>{20, 40, 400, 20}));
  EXPECT_EQ(scenario->steps[1].at, 0.5);
  // The command word is kept apart from its numbers, and "clicks 1" does not add to the numbers.
  EXPECT_EQ(scenario->steps[1].command, "press");
  EXPECT_EQ(scenario->steps[1].numbers, (std::vector<double>{100, 50}));
  EXPECT_EQ(scenario->steps[2].line, 3);
}

// Numbers are read once, by the parser: every spelling it accepts means the same to the run.
TEST(ScenarioFile, TheRunTakesEveryNumberAsTheParserReadIt) {
  // "3e1", ".1e1", "1.0", "1e0" and "0.3e1" stand for 30, 1, 1, 1 and 3.
  auto parsed = replay::ParseScenario(
      "double-click-interval 3e1\n"
      "element row 0 0 400 20 AXRow\n"
      "launch\n"
      "at 1 press 100 10 clicks .1e1 button 1.0\n"
      "at 2 release 100 10 button 1e0\n"
      "at 3 expect posted-calls 0.3e1\n");
  auto* scenario = std::get_if<replay::Scenario>(&parsed);
  ASSERT_NE(scenario, nullptr);
  // The first step's only number is the interval, read as 30.
  EXPECT_EQ(scenario->steps[0].numbers, std::vector<double>{30});
  EXPECT_EQ(scenario->steps[3].clicks, 1u);
  EXPECT_EQ(scenario->steps[3].button, 1);
  EXPECT_EQ(scenario->steps[4].button, 1);
  std::ostringstream timeline;
  // 1.2 x 30 ticks: the hold opens the menu (two posting calls), the release adds one.
  EXPECT_EQ(replay::RunScenario(*scenario, timeline), 0) << timeline.str();
  // Thirty ticks times 1.2 is 36 ticks, which appears as 0.600 s; that holds only if the run took
  // 3e1 as 30.
  EXPECT_NE(timeline.str().find("timer armed: context-menu timer, fires in 0.600 s"),
            std::string::npos)
      << timeline.str();
}

// The pane's steps after "pane unload" or "pane quit" called into the pane
// that had gone.
TEST(ScenarioFile, PaneStepsAfterThePaneHasGoneAreReportedNotRun) {
  // Both ways of ending the pane must leave it unloaded for the steps that follow.
  for (const char* end : {"unload", "quit"}) {
    SCOPED_TRACE(end);
    auto parsed = replay::ParseScenario(std::string("pane show\npane ") + end +
                                        "\npane show\npane on\npane slider 1\npane state\n");
    auto* scenario = std::get_if<replay::Scenario>(&parsed);
    ASSERT_NE(scenario, nullptr);
    std::ostringstream timeline;
    // Steps run after the pane has gone are reported in the timeline but not counted as failures,
    // so the run still returns 0.
    EXPECT_EQ(replay::RunScenario(*scenario, timeline), 0);
    for (const char* action : {"show", "on", "slider"}) {
      EXPECT_NE(timeline.str().find(std::string("pane ") + action + ": the pane is not loaded"),
                std::string::npos)
          << timeline.str();
    }
  }
}

// The takeover's alert holds the pane until the scenario dismisses it: the pane's controls wait,
// and a dismissal without an alert, or an alert never dismissed, is reported.
TEST(ScenarioFile, TheTakeoverAlertHoldsThePaneUntilTheScenarioDismissesIt) {
  // failures is the count RunScenario must return. said lists substrings that the timeline must
  // contain.
  struct Case {
    const char* name;
    const char* text;
    int failures;
    std::vector<const char*> said;
  };
  // With the older stamp, "pane on" at 2 and "pane quit" at 2.5 are held while the alert is up,
  // and no daemon is expected until it is dismissed at 3. With the same version's stamp, a
  // dismissal finds no alert and counts as a failure. An alert left up at the end is reported but
  // is not counted.
  const Case cases[] = {
      {"an older stamp",
       "stored-version 0.9\nlaunch\nat 1 pane show\nat 2 pane on\nat 2.5 pane quit\n"
       "expect daemons 0\nat 3 pane dismiss-alert\nat 3.5 expect daemons 1\n",
       0,
       {"pane on: an alert is up", "pane quit: an alert is up", "user                dismisses"}},
      {"the same version's stamp",
       "stored-version 1.0.0\npane show\nat 1 pane dismiss-alert\n",
       1,
       {"pane dismiss-alert: FAILED, no alert is up"}},
      {"an alert left up",
       "stored-version 1.1\npane show\nat 1 pane state\n",
       0,
       {"the alert is still up at the end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = replay::ParseScenario(c.text);
    auto* scenario = std::get_if<replay::Scenario>(&parsed);
    ASSERT_NE(scenario, nullptr) << std::get<replay::ParseError>(parsed).message;
    std::ostringstream timeline;
    EXPECT_EQ(replay::RunScenario(*scenario, timeline), c.failures) << timeline.str();
    for (const char* text : c.said) {
      // The spaced-out "user                dismisses" is matched with its spacing exactly as it
      // stands in the timeline.
      EXPECT_NE(timeline.str().find(text), std::string::npos) << text << "\n" << timeline.str();
    }
  }
}

}  // namespace
