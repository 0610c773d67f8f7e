// Scenario files for tandrel-replay: a desktop, timed input and expectations, one step a line.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace replay {

// One thing a desktop saw, in the words both runners use: what the daemon posted ("posted"),
// what the application under the pointer received ("app-received"), the log lines of the daemon
// and the pane ("log") and the broadcast notifications ("notification").
enum class Stream { posted, received, log, notification };
constexpr Stream kStreams[] = {Stream::posted, Stream::received, Stream::log, Stream::notification};
const char* StreamName(Stream stream);

// "secondary-down 100 50": a button the daemon posted, and where.
std::string DescribePosted(int button, bool down, double x, double y);
// "press secondary 100 50": a press or release the application received, and where.
std::string DescribeReceived(bool press, int button, double x, double y);

// An ordered check: the next event of one stream is exactly this one, or there is none.
struct Expectation {
  Stream stream = Stream::posted;
  std::string event;  // as the Describe functions put it; empty with noMore
  bool noMore = false;
  // Seconds after the step's time within which the event must come; it must not come before
  // that time either. Without it, the event must have come by the step's time.
  std::optional<double> within;
};

struct Step {
  int line = 0;
  std::optional<double> at;        // seconds from the start; the clock moves there first
  std::string command;             // the first word after the time
  std::vector<std::string> words;  // the remaining words
  std::vector<double> numbers;     // the numeric arguments, where the command takes them
  // A press's or release's options, as the parser read them: the runner reads nothing again.
  std::optional<int> button;
  std::optional<unsigned> clicks;
  std::optional<Expectation> expectation;  // the ordered expectations of "expect"
};

struct ParseError {
  int line;
  std::string message;
};

// Which desktops a scenario is meant for: both unless its "desktops" line says otherwise.
enum class Desktops { both, simulated, real };

struct Scenario {
  std::vector<Step> steps;
  Desktops desktops = Desktops::both;
};

// Parses a whole scenario. Every line is checked before anything runs; the first bad line is
// reported with its number.
std::variant<Scenario, ParseError> ParseScenario(std::string_view text);

// Reads and parses the scenario file at `path`; on failure says why on `errors`, as
// "PROGRAM: cannot read PATH" or "PATH:LINE: reason", and returns nothing.
std::optional<Scenario> ReadScenarioFile(const char* path, std::string_view program,
                                         std::ostream& errors);

// The commands and what they take, for the usage text.
std::string ScenarioSyntax();

}  // namespace replay
