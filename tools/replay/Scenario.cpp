/*
 * Parses scenario text into Steps, one line at a time. SplitWords turns a line into words, and an
 * optional "at SECONDS" moves a clock that may never go back. The Commands table then checks each
 * command's words and fills in numbers, button, clicks or an expectation. ParseScenario also
 * enforces where steps may stand: desktops may appear once, before any step, and no step other
 * than a check may fall inside a check's window. An error becomes a line number and a message;
 * ReadScenarioFile puts the path in front of it.
 */
#include "Scenario.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace replay {
namespace {

// from_chars must use up the whole word and give a finite value. "1e3" gives 1000, while "+3", "
// 2", "2x", "0x10" and "inf" all give nullopt.
std::optional<double> Number(const std::string& word) {
  double value = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> WholeNumber(const std::string& word, double low, double high) {
  std::optional<double> value = Number(word);
  // The value must be whole and within [low, high], both ends included: "2" is accepted, "2.5" is
  // refused, and "7" is refused when high is 6.
  if (!value || *value != std::floor(*value) || *value < low || *value > high) return std::nullopt;
  return value;
}

using Check = std::function<std::string(Step&)>;  // empty when the step is well formed

std::string NeedWords(const Step& s, std::size_t low, std::size_t high, const char* usage) {
  // The count is of the words after the command, with both bounds included.
  if (s.words.size() < low || s.words.size() > high) return std::string("usage: ") + usage;
  return {};
}

// Points and sizes stay where a float holds them well.
constexpr double kFarthest = 1e6;

// Numeric words from `first` on, into step.numbers.
std::string NeedNumbers(Step& s, std::size_t first, std::size_t count, const char* what) {
  // The bound on s.words.size() stops quietly at the end of the words; callers check the word
  // count with NeedWords first.
  for (std::size_t i = first; i < first + count && i < s.words.size(); ++i) {
    std::optional<double> value = Number(s.words[i]);
    if (!value) return "'" + s.words[i] + "' is not a number (" + what + ")";
    // Any value whose magnitude is above 1e6 is refused, whether negative or positive.
    if (std::abs(*value) > kFarthest) return "'" + s.words[i] + "' is out of range (" + what + ")";
    s.numbers.push_back(*value);
  }
  return {};
}

// One whole number from `low` to `high` at `index`, into step.numbers: codes and counts, which
// the runner turns into integers.
std::string NeedWholeNumber(Step& s, std::size_t index, double low, double high, const char* what) {
  // The index must exist; each caller checks the word count before calling.
  std::optional<double> value = WholeNumber(s.words[index], low, high);
  if (!value) return "'" + s.words[index] + "' is not a whole number (" + what + ")";
  s.numbers.push_back(*value);
  return {};
}

// Error codes and statuses must fit a 32-bit signed integer, since the runner turns them into
// integers.
constexpr double kInt32Low = -2147483648.0;
constexpr double kInt32High = 2147483647.0;
// Counts may go up to a billion.
constexpr double kMostCounted = 1e9;

// "button N", "clicks N" and "modifiers a,b" after a press or release.
std::string CheckMouseOptions(Step& s, bool press) {
  // Options come in key-value pairs after X and Y. For example, "press 10 20 button 2 clicks 2"
  // sets button 2 and clicks 2; a key with no value after it is an error.
  for (std::size_t i = 2; i < s.words.size(); i += 2) {
    const std::string& key = s.words[i];
    if (i + 1 >= s.words.size()) return "'" + key + "' needs a value";
    const std::string& value = s.words[i + 1];
    if (key == "button") {
      std::optional<double> button = WholeNumber(value, 1, 3);
      if (!button) return "button must be 1, 2 or 3";
      s.button = int(*button);
    } else if (key == "clicks" && press) {
      std::optional<double> clicks = WholeNumber(value, 0, 100);
      if (!clicks) return "clicks must be a whole number from 0 to 100";
      s.clicks = unsigned(*clicks);
    } else if (key == "modifiers" && press) {
      std::stringstream list(value);
      // Each comma-separated name must be one of the five. An empty name between two commas, as in
      // "shift,,control", is refused.
      for (std::string name; std::getline(list, name, ',');) {
        if (name != "shift" && name != "control" && name != "option" && name != "command" &&
            name != "caps-lock") {
          return "unknown modifier '" + name + "' (shift, control, option, command, caps-lock)";
        }
      }
    } else {
      return "unknown option '" + key + "'";
    }
  }
  return {};
}

// A within window may be at most 60 seconds long.
constexpr double kWidestWindow = 60.0;

// Maps a button name to 1, 2 or 3, the inverse of ButtonName for those three names.
std::optional<int> ButtonNamed(const std::string& name) {
  if (name == "primary") return 1;
  if (name == "secondary") return 2;
  if (name == "tertiary") return 3;
  return std::nullopt;
}

// The counted expectations of the simulated desktop's own bookkeeping.
std::string CheckCount(Step& s) {
  const std::string& what = s.words[0];
  if (what == "notifications") {
    // notifications takes a NAME before its count. In "expect notifications ready 2" the words are
    // notifications, ready, 2, so the count is read from index 2.
    if (s.words.size() != 3) return std::string("usage: expect notifications NAME N");
    return NeedWholeNumber(s, 2, 0, kMostCounted, "a count");
  }
  if (s.words.size() != 2) return std::string("usage: expect ") + what + " N";
  return NeedWholeNumber(s, 1, 0, kMostCounted, "a count");
}

// "expect posted secondary-down X Y", "expect app-received press secondary X Y",
// "expect log "LINE"", "expect notification NAME", each with an optional "within SECONDS";
// "expect no-more STREAM".
std::string CheckOrdered(Step& s) {
  Expectation e;
  std::vector<std::string> w = s.words;
  // A trailing "within SECONDS" is stripped first, so the length checks below see only the
  // expectation itself. The window must be above 0 and at most 60.
  if (w.size() >= 2 && w[w.size() - 2] == "within") {
    std::optional<double> window = Number(w.back());
    if (!window || *window <= 0 || *window > kWidestWindow) {
      return "'" + w.back() + "' is not a window in seconds (above 0, at most 60)";
    }
    e.within = window;
    w.resize(w.size() - 2);
  }
  const std::string& what = w[0];
  if (what == "no-more") {
    if (e.within) return std::string("no-more takes no window");
    if (w.size() != 2)
      return std::string("usage: expect no-more posted|app-received|log|notification");
    bool known = false;
    // The stream is found by matching the word against StreamName for each entry of kStreams.
    for (Stream stream : kStreams) {
      if (w[1] == StreamName(stream)) {
        e.stream = stream;
        known = true;
      }
    }
    if (!known) return "no stream '" + w[1] + "' (posted, app-received, log, notification)";
    e.noMore = true;
  } else if (what == "posted") {
    static const char* usage = "usage: expect posted BUTTON-down|BUTTON-up X Y [within SECONDS]";
    if (w.size() != 4) return std::string(usage);
    const std::string& change = w[1];
    // The word is split at its last dash: "secondary-down" gives the button "secondary" and the
    // state "down". A word with no dash gives an empty name and an empty state, and is refused.
    const auto dash = change.rfind('-');
    const std::string state = dash == std::string::npos ? "" : change.substr(dash + 1);
    std::optional<int> button = ButtonNamed(change.substr(0, dash == std::string::npos ? 0 : dash));
    if (!button || (state != "down" && state != "up")) {
      return "'" + change + "' is not a button change (primary-down, secondary-up, ...)";
    }
    std::optional<double> x = Number(w[2]), y = Number(w[3]);
    if (!x || !y || std::abs(*x) > kFarthest || std::abs(*y) > kFarthest) {
      return std::string("the point must be two numbers");
    }
    e.stream = Stream::posted;
    // The text is built with the same DescribePosted the recorder uses, so it compares exactly.
    // For example, secondary, down, 10, 20 gives "secondary-down 10 20".
    e.event = DescribePosted(*button, state == "down", *x, *y);
  } else if (what == "app-received") {
    static const char* usage =
        "usage: expect app-received press|release BUTTON X Y [within SECONDS]";
    if (w.size() != 5 || (w[1] != "press" && w[1] != "release")) return std::string(usage);
    std::optional<int> button = ButtonNamed(w[2]);
    if (!button) return "'" + w[2] + "' is not a button (primary, secondary, tertiary)";
    std::optional<double> x = Number(w[3]), y = Number(w[4]);
    if (!x || !y || std::abs(*x) > kFarthest || std::abs(*y) > kFarthest) {
      return std::string("the point must be two numbers");
    }
    e.stream = Stream::received;
    // The received text follows the same format, for example "press primary 5 7".
    e.event = DescribeReceived(w[1] == "press", *button, *x, *y);
  } else if (what == "log" || what == "notification") {
    if (w.size() != 2) {
      return what == "log" ? std::string("usage: expect log \"LINE\" [within SECONDS]")
                           : std::string("usage: expect notification NAME [within SECONDS]");
    }
    e.stream = what == "log" ? Stream::log : Stream::notification;
    // The log line has already been taken out of its quotes by SplitWords.
    e.event = w[1];
  } else {
    return "cannot expect '" + what + "'";
  }
  // The expectation is stored only once every check has passed.
  s.expectation = e;
  return {};
}

std::string CheckExpect(Step& s) {
  if (s.words.empty()) return std::string("usage: expect WHAT ... (see --help)");
  const std::string& what = s.words[0];
  // These five names are counted checks; every other name is an ordered check that consumes
  // events.
  if (what == "posted-calls" || what == "log-lines" || what == "armed-timers" ||
      what == "daemons" || what == "notifications") {
    return CheckCount(s);
  }
  // Every ordered check needs at least one word after its name.
  if (s.words.size() < 2) return "usage: expect " + what + " ...";
  return CheckOrdered(s);
}

const std::map<std::string, Check>& Commands() {
  // The map is built once. Each check sees the step's words after the command and returns an empty
  // string when they are well formed.
  static const std::map<std::string, Check> commands = {
      {"accessibility",
       [](Step& s) {
         if (s.words.size() != 1 || (s.words[0] != "on" && s.words[0] != "off")) {
           return std::string("usage: accessibility on|off");
         }
         return std::string();
       }},
      {"double-click-interval",
       [](Step& s) {
         std::string e = NeedWords(s, 1, 1, "double-click-interval TICKS");
         if (!e.empty()) return e;
         // The interval must be a whole number of ticks from 0 to 6000.
         std::optional<double> ticks = WholeNumber(s.words[0], 0, 6000);
         if (!ticks) return std::string("ticks must be 0 to 6000");
         s.numbers.push_back(*ticks);
         return e;
       }},
      {"element",
       [](Step& s) {
         std::string e = NeedWords(s, 6, 6, "element NAME X Y WIDTH HEIGHT ROLE|not-a-string");
         // Words 1 to 4 are the frame; NAME (word 0) and the role (word 5) stay as text.
         return e.empty() ? NeedNumbers(s, 1, 4, "the element's frame") : e;
       }},
      {"element-role-error",
       [](Step& s) {
         std::string e = NeedWords(s, 2, 2, "element-role-error NAME CODE");
         return e.empty() ? NeedWholeNumber(s, 1, kInt32Low, kInt32High, "an error code") : e;
       }},
      {"element-query-error",
       [](Step& s) {
         std::string e = NeedWords(s, 1, 1, "element-query-error CODE");
         return e.empty() ? NeedWholeNumber(s, 0, kInt32Low, kInt32High, "an error code") : e;
       }},
      {"install-status",
       [](Step& s) {
         std::string e = NeedWords(s, 1, 1, "install-status CODE");
         return e.empty() ? NeedWholeNumber(s, 0, kInt32Low, kInt32High, "a status") : e;
       }},
      {"stored-delay",
       [](Step& s) {
         std::string e = NeedWords(s, 1, 1, "stored-delay SECONDS|none");
         // "none" and "nan" stay as words with no number pushed; any other word must be a single
         // number.
         if (e.empty() && s.words[0] != "none" && s.words[0] != "nan") {
           e = NeedNumbers(s, 0, 1, "seconds, or none");
         }
         return e;
       }},
      {"stored-version", [](Step& s) { return NeedWords(s, 1, 1, "stored-version VERSION|none"); }},
      {"launch", [](Step& s) { return NeedWords(s, 0, 0, "launch"); }},
      {"wait", [](Step& s) { return NeedWords(s, 0, 0, "at SECONDS wait"); }},
      {"press",
       [](Step& s) {
         // X Y take two words, and each of the up to three option pairs adds two more, for at most
         // 8.
         std::string e = NeedWords(s, 2, 8, "press X Y [button N] [clicks N] [modifiers a,b]");
         if (e.empty()) e = NeedNumbers(s, 0, 2, "the press point");
         return e.empty() ? CheckMouseOptions(s, true) : e;
       }},
      {"drag",
       [](Step& s) {
         std::string e = NeedWords(s, 2, 2, "drag X Y");
         return e.empty() ? NeedNumbers(s, 0, 2, "the pointer's point") : e;
       }},
      {"release",
       [](Step& s) {
         std::string e = NeedWords(s, 2, 4, "release X Y [button N]");
         if (e.empty()) e = NeedNumbers(s, 0, 2, "the release point");
         return e.empty() ? CheckMouseOptions(s, false) : e;
       }},
      {"notify", [](Step& s) { return NeedWords(s, 1, 1, "notify NAME"); }},
      {"pane",
       [](Step& s) {
         static const char* usage =
             "pane show|leave|on|off|release-slider|state|unload|quit|open-universal-access|"
             "dismiss-alert, pane slider SECONDS, or pane accessibility on|off";
         if (s.words.empty()) return std::string("usage: ") + usage;
         const std::string& action = s.words[0];
         if (action == "slider") {
           if (s.words.size() != 2) return std::string("usage: pane slider SECONDS");
           return NeedNumbers(s, 1, 1, "the slider's value in seconds");
         }
         if (action == "accessibility") {
           if (s.words.size() != 2 || (s.words[1] != "on" && s.words[1] != "off")) {
             return std::string("usage: pane accessibility on|off");
           }
           return std::string();
         }
         for (const char* plain : {"show", "leave", "on", "off", "release-slider", "state",
                                   "unload", "quit", "open-universal-access", "dismiss-alert"}) {
           // Plain actions take no words after the action itself.
           if (action == plain)
             return s.words.size() == 1 ? std::string() : "usage: " + std::string(usage);
         }
         return "unknown pane action '" + action + "'";
       }},
      {"expect", CheckExpect},
      {"desktops",
       [](Step& s) {
         if (s.words.size() != 1 ||
             (s.words[0] != "simulated" && s.words[0] != "real" && s.words[0] != "both")) {
           return std::string("usage: desktops simulated|real|both");
         }
         return std::string();
       }},
  };
  return commands;
}

}  // namespace

// A day: the simulated clock runs every timer on the way there.
constexpr double kLatest = 86400.0;

namespace {

struct Word {
  std::string text;
  bool quoted = false;
};

// Splits a line into words; "a quoted text" is one word, and '#' at the start of a word outside
// quotes begins a comment. An unclosed quote is an error.
std::variant<std::vector<Word>, std::string> SplitWords(const std::string& line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string::npos) return std::string("a quote is not closed");
      words.push_back({line.substr(i + 1, close - i - 1), true});
      i = close + 1;
      // A closing quote followed directly by other characters, as in "a"b, is refused.
      if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
        return std::string("a closing quote must end its word");
      }
    } else {
      std::size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
      words.push_back({line.substr(i, end - i), false});
      i = end;
    }
  }
  return words;
}

std::string FormatNumber(double value) {
  char text[32];
  // Zero is passed as a literal 0.0, so -0 prints as "0". %g gives 10.5 as "10.5" and 1e6 as
  // "1e+06".
  std::snprintf(text, sizeof text, "%g", value == 0 ? 0.0 : value);
  return text;
}

const char* ButtonName(int button) {
  switch (button) {
    case 1:
      return "primary";
    case 2:
      return "secondary";
    case 3:
      return "tertiary";
    default:
      return "other";
  }
}

}  // namespace

const char* StreamName(Stream stream) {
  switch (stream) {
    case Stream::posted:
      return "posted";
    case Stream::received:
      return "app-received";
    case Stream::log:
      return "log";
    case Stream::notification:
      return "notification";
  }
  // Reached only for a value outside the four named streams.
  return "?";
}

std::string DescribePosted(int button, bool down, double x, double y) {
  return std::string(ButtonName(button)) + (down ? "-down " : "-up ") + FormatNumber(x) + " " +
         FormatNumber(y);
}

std::string DescribeReceived(bool press, int button, double x, double y) {
  return std::string(press ? "press " : "release ") + ButtonName(button) + " " + FormatNumber(x) +
         " " + FormatNumber(y);
}

std::variant<Scenario, ParseError> ParseScenario(std::string_view text) {
  Scenario scenario;
  std::istringstream lines{std::string(text)};
  // clock holds the latest 'at' time; a line without 'at' takes place at the current clock.
  double clock = 0.0;
  // The end of the last expectation's window, and its line: the next action may not come
  // before it, or the desktops would take it at different times.
  double windowEnd = 0.0;
  int windowLine = 0;
  bool desktopsSaid = false;
  // Every line is counted, blank and comment lines included, so errors name the line in the file.
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    auto split = SplitWords(line);
    if (auto* error = std::get_if<std::string>(&split)) return ParseError{number, *error};
    const std::vector<Word>& words = std::get<std::vector<Word>>(split);
    if (words.empty()) continue;
    Step step;
    step.line = number;
    std::size_t next = 0;
    // A quoted "at" is not read as a time; it is treated as a command word.
    if (words[0].text == "at" && !words[0].quoted) {
      if (words.size() < 2) return ParseError{number, "'at' needs a time in seconds"};
      const std::string& time = words[1].text;
      std::optional<double> at = Number(time);
      if (!at || *at < 0 || *at > kLatest) {
        return ParseError{number, "'" + time + "' is not a time in seconds (0 to a day)"};
      }
      // An equal time is allowed; only a smaller one is refused.
      if (*at < clock)
        return ParseError{number, "time " + time + " goes back before an earlier line"};
      clock = *at;
      step.at = at;
      next = 2;
      if (words.size() <= next) return ParseError{number, "a command must follow the time"};
    }
    step.command = words[next].text;
    for (std::size_t i = next + 1; i < words.size(); ++i) step.words.push_back(words[i].text);
    // Exactly one word may be quoted: the one after "expect log", at index next+2. Every other
    // word, the command included, must be unquoted, and the log line itself must be quoted.
    for (std::size_t i = next; i < words.size(); ++i) {
      const bool isLogText = i == next + 2 && step.command == "expect" && !step.words.empty() &&
                             step.words[0] == "log";
      if (words[i].quoted != isLogText) {
        return ParseError{number, isLogText ? "the log line goes in double quotes"
                                            : "only a log line goes in double quotes"};
      }
    }
    auto command = Commands().find(step.command);
    if (command == Commands().end()) {
      return ParseError{number, "unknown command '" + step.command + "'"};
    }
    // The check's message gets the command in front of it, for example "press: usage: press X Y
    // ...".
    if (std::string error = command->second(step); !error.empty()) {
      return ParseError{number, step.command + ": " + error};
    }
    // desktops is not kept as a step. It may be given only once, and only before any step has been
    // stored.
    if (step.command == "desktops") {
      if (desktopsSaid || !scenario.steps.empty()) {
        return ParseError{number, "desktops: say it once, before the first step"};
      }
      desktopsSaid = true;
      scenario.desktops = step.words[0] == "simulated" ? Desktops::simulated
                          : step.words[0] == "real"    ? Desktops::real
                                                       : Desktops::both;
      continue;
    }
    if (step.expectation) {
      // A check with a window pushes windowEnd forward. For example, "at 1 expect log "x" within
      // 2" sets it to 3; a later press at 2 is refused, while one at 3 passes, because the
      // comparison is strict.
      if (step.expectation->within) {
        // max keeps an earlier window that ends later than this one.
        windowEnd = std::max(windowEnd, clock + *step.expectation->within);
        windowLine = number;
      }
    } else if (clock < windowEnd) {
      return ParseError{number, step.command + " at " + FormatNumber(clock) +
                                    " comes inside the window of line " +
                                    std::to_string(windowLine) + ", which ends at " +
                                    FormatNumber(windowEnd)};
    }
    scenario.steps.push_back(std::move(step));
  }
  return scenario;
}

std::optional<Scenario> ReadScenarioFile(const char* path, std::string_view program,
                                         std::ostream& errors) {
  std::ifstream file(path);
  if (!file) {
    // The message reads "PROGRAM: cannot read PATH".
    errors << program << ": cannot read " << path << "\n";
    return std::nullopt;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = ParseScenario(text.str());
  if (auto* error = std::get_if<ParseError>(&parsed)) {
    // Errors take the form "PATH:LINE: message".
    errors << path << ":" << error->line << ": " << error->message << "\n";
    return std::nullopt;
  }
  return std::get<Scenario>(std::move(parsed));
}

std::string ScenarioSyntax() {
  // The help text for --help; it lists every command that Commands() accepts, with its usage.
  return R"(A scenario is one step a line; '#' starts a comment. A line may begin with
'at SECONDS' (from the start, never going back): the clock runs to that time first.

Desktop:  accessibility on|off           double-click-interval TICKS
          element NAME X Y WIDTH HEIGHT ROLE|not-a-string
          element-role-error NAME CODE   element-query-error CODE
          install-status CODE            stored-delay SECONDS|none|nan
          stored-version VERSION|none    (the version stamp of the last save; none at first)
Daemon:   launch
Input:    press X Y [button 1|2|3] [clicks N] [modifiers shift,control,option,command,caps-lock]
          drag X Y                       release X Y [button N]
          notify NAME                    (posted by another process)
          wait                           (with 'at': only let time pass)
Pane:     pane show|leave|unload|quit    (the preferences host shows, leaves or lets go of it)
          pane on|off                    (the on/off switch)
          pane slider SECONDS            (drag the delay slider there)  pane release-slider
          pane accessibility on|off      (access for assistive devices, as the pane sees it)
          pane open-universal-access     pane state (print what the pane shows)
          pane dismiss-alert             (click the button of the pane's alert, which holds the
                                          pane until then; without an alert up, a failure)
Checks, in order: each takes the next event of its kind and must match it exactly.
          expect posted BUTTON-down|BUTTON-up X Y    (what the daemon posted; BUTTON is primary,
                                                      secondary or tertiary)
          expect app-received press|release BUTTON X Y   (what the application got)
          expect log "LINE"              expect notification NAME
          Each may end in 'within SECONDS': the event comes no earlier than the step's time
          and at most that much later (the real desktop needs the slack). Without it, the
          event must have come already. No step but another check may fall inside a window.
          expect no-more posted|app-received|log|notification
Counts:   expect daemons N               (daemon processes running)
          expect notifications NAME N    (posted since the start, by anyone)
Counts, on the simulated desktop only:
          expect posted-calls N          expect log-lines N
          expect armed-timers N
The real desktop opens the real preferences window for 'pane show' and takes the pane steps
show, on, off, slider, release-slider, state, accessibility and dismiss-alert.
Desktops: desktops simulated|real|both   (first line; which runner the scenario is for)
)";
}

}  // namespace replay
