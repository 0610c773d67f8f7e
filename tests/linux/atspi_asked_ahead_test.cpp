// Questions asked of an application ahead of a blocking call: their answers are libatspi's own,
// element by element, on GTK 3 and GTK 4, and an application that does not answer costs no more
// than the time the questions were given.

#include "tandrel/desktop/atspi_asked_ahead.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fixture_app.h"
#include "tandrel/desktop/atspi_hit_test.h"
#include "tandrel/desktop/glib_pointers.h"

namespace tandrel::desktop {
namespace {

using testing::FixtureApp;
using testing::hitOnceRegistered;
using Question = AskedAhead::Question;

constexpr auto kCallTimeout = std::chrono::milliseconds(2000);
constexpr std::size_t kElementsCompared = 60;

AskedAhead askEverything(AtspiAccessible* element, int timeoutMs = 5000) {
  return AskedAhead(element,
                    {Question::role, Question::child_count, Question::parent, Question::state},
                    timeoutMs);
}

// The application's elements, breadth first from its windows, as libatspi lists them.
std::vector<AccessibleElement> elementsOf(const AccessibleElement& application) {
  std::vector<AccessibleElement> found;
  std::deque<AccessibleElement> waiting{application};
  while (!waiting.empty() && found.size() < kElementsCompared) {
    AccessibleElement element = std::move(waiting.front());
    waiting.pop_front();
    const gint count = atspi_accessible_get_child_count(element.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
      AccessibleElement child(atspi_accessible_get_child_at_index(element.get(), i, nullptr));
      if (child) waiting.push_back(child);
    }
    if (element.get() != application.get()) found.push_back(std::move(element));
  }
  return found;
}

class AskedAheadOnToolkit : public ::testing::TestWithParam<const char*> {};

TEST_P(AskedAheadOnToolkit, AnswersAsLibatspiDoes) {
  FixtureApp app(GetParam(), 100, 100, "asked ahead");
  ASSERT_TRUE(app.ready());
  AtspiHitTest hitTest(kCallTimeout, kCallTimeout);
  const auto hit =
      hitOnceRegistered(hitTest, app.layout().row.centreX(), app.layout().row.centreY(), app.pid());
  ASSERT_TRUE(hit) << hit.error().message;
  const std::vector<AccessibleElement> elements = elementsOf(hit->application);
  ASSERT_GT(elements.size(), 5u);

  for (const AccessibleElement& element : elements) {
    AskedAhead asked = askEverything(element.get());
    // A call of libatspi's to the same application, after which the answers are in.
    GCharPtr name(atspi_accessible_get_name(element.get(), nullptr));
    SCOPED_TRACE(std::string("element ") + ATSPI_OBJECT(element.get())->path + " \"" +
                 (name ? name.get() : "") + "\"");

    EXPECT_EQ(asked.role(), atspi_accessible_get_role(element.get(), nullptr));
    EXPECT_EQ(asked.childCount(), atspi_accessible_get_child_count(element.get(), nullptr));
    AccessibleElement parent(atspi_accessible_get_parent(element.get(), nullptr));
    ASSERT_TRUE(parent);
    EXPECT_EQ(asked.parentIs(parent.get()), true);
    EXPECT_EQ(asked.parentIs(element.get()), false) << "an element is not its own parent";
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(element.get()));
    ASSERT_TRUE(states);
    EXPECT_EQ(asked.showing(), atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING) != 0);
    // Read again, the same answers: each question is read from the bus once.
    EXPECT_EQ(asked.role(), atspi_accessible_get_role(element.get(), nullptr));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixture, AskedAheadOnToolkit, ::testing::Values("3", "4"),
                         [](const auto& info) { return std::string("Gtk") + info.param; });

TEST(AskedAhead, AnElementOfNoApplicationAnswersNothing) {
  AskedAhead asked(nullptr, {Question::role, Question::state}, 1000);
  EXPECT_EQ(asked.role(), std::nullopt);
  EXPECT_EQ(asked.showing(), std::nullopt);
  EXPECT_EQ(AskedAhead().childCount(), std::nullopt);
}

// A stopped application: the answer that never comes reads as nothing once the time given is
// over (no hang), and questions dropped unread leave nothing behind (the sanitizers watch that).
TEST(AskedAhead, AnApplicationThatDoesNotAnswerCostsTheTimeGivenAndNoMore) {
  FixtureApp app("3", 100, 100, "stopped");
  ASSERT_TRUE(app.ready());
  AtspiHitTest hitTest(kCallTimeout, kCallTimeout);
  const auto hit =
      hitOnceRegistered(hitTest, app.layout().row.centreX(), app.layout().row.centreY(), app.pid());
  ASSERT_TRUE(hit) << hit.error().message;
  ASSERT_EQ(kill(app.pid(), SIGSTOP), 0);
  { AskedAhead dropped = askEverything(hit->element.get(), 300); }
  AskedAhead asked = askEverything(hit->element.get(), 300);
  EXPECT_EQ(asked.role(), std::nullopt);
  EXPECT_EQ(asked.parentIs(hit->application.get()), std::nullopt);
  ASSERT_EQ(kill(app.pid(), SIGCONT), 0);
  AskedAhead afterwards = askEverything(hit->element.get());
  GCharPtr name(atspi_accessible_get_name(hit->element.get(), nullptr));
  EXPECT_EQ(afterwards.role(), atspi_accessible_get_role(hit->element.get(), nullptr));
}

}  // namespace
}  // namespace tandrel::desktop
