/*
 * Starts a Python sample application and parses the lines it prints into records. Each record
 * holds a kind word followed by key=value fields. The constructor blocks for up to 20 s until a
 * "ready" line arrives. waitFor() reads lines in order and stores every parsed line in history_,
 * whether it matches or not. It returns the first line whose kind and listed fields all match.
 */
#include "sample_app.h"

#include <cstdlib>
#include <sstream>

namespace tandrel::testing {

int AppLine::number(const std::string& key) const {
  auto it = fields.find(key);
  // Base 0 accepts "0x" hex and leading-zero octal as well as decimal; a missing key reads as 0.
  return it == fields.end() ? 0 : static_cast<int>(std::strtol(it->second.c_str(), nullptr, 0));
}

Point AppLine::point(const std::string& key) const {
  auto it = fields.find(key);
  if (it == fields.end()) return {};
  Point p;
  p.x = static_cast<int>(std::strtol(it->second.c_str(), nullptr, 10));
  // The value is read as "x,y"; without a comma y keeps Point's default.
  if (auto comma = it->second.find(','); comma != std::string::npos) {
    p.y = static_cast<int>(std::strtol(it->second.c_str() + comma + 1, nullptr, 10));
  }
  return p;
}

AppLine parseAppLine(const std::string& text) {
  AppLine line;
  line.text = text;
  std::istringstream words(text);
  words >> line.kind;
  std::string word;
  while (words >> word) {
    if (auto eq = word.find('='); eq != std::string::npos) {
      // When a key appears twice, the later value wins.
      line.fields[word.substr(0, eq)] = word.substr(eq + 1);
    } else {
      // A word without '=' is stored as "name", and a later bare word replaces an earlier one.
      line.fields["name"] = word;
    }
  }
  return line;
}

SampleApp::SampleApp(Accessibility accessibility, Toolkit toolkit)
    : process_({"/usr/bin/python3",
                toolkit == Toolkit::gtk4 ? TANDREL_GTK4_SAMPLE_APP : TANDREL_SAMPLE_APP},
               // Off the accessibility bus unless asked: the input tests need only its input.
               accessibility == Accessibility::off
                   ? std::vector<std::string>{"NO_AT_BRIDGE=1", "GDK_BACKEND=x11"}
                   : std::vector<std::string>{"GDK_BACKEND=x11"}) {
  // ready_ stays false when no "ready" line comes within 20 s or the output ends first.
  if (auto line = waitFor("ready", {}, std::chrono::seconds(20))) {
    ready_ = true;
    ready_line_ = *line;
  }
}

std::optional<AppLine> SampleApp::waitFor(const std::string& kind,
                                          const std::map<std::string, std::string>& match,
                                          std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto text = process_.readLine(left);
    // End of output ends the wait as a timeout does.
    if (!text) return std::nullopt;
    AppLine line = parseAppLine(*text);
    history_.push_back(line);
    if (line.kind != kind) continue;
    bool all = true;
    // An empty `match` accepts any line of the kind; a listed key that is absent fails the match.
    for (const auto& [key, value] : match) {
      auto it = line.fields.find(key);
      all = all && it != line.fields.end() && it->second == value;
    }
    if (all) return line;
  }
}

}  // namespace tandrel::testing
