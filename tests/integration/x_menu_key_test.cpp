// The Menu key that stands in for a secondary press (GTK 4): sent only while the user holds the
// primary button and the keyboard focus is on the window under the pointer; pressed and released
// at once, so no key is ever left down.

#include "tandrel/desktop/x_menu_key.h"

// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/desktop.h"
#include "virtual_user.h"

namespace tandrel::desktop {
namespace {

using testing::displayName;
using xuser::VirtualUser;

struct SeenKey {
  bool press = false;
  unsigned keycode = 0;
  unsigned state = 0;
};

// A plain window that records the keys it is sent.
class KeyWindow {
 public:
  KeyWindow(Display* display, int x, int y) : display_(display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // placed where asked, window manager or not
    attributes.event_mask = KeyPressMask | KeyReleaseMask;
    window_ =
        XCreateWindow(display, DefaultRootWindow(display), x, y, 200, 150, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display, window_);
    XSync(display, False);
  }
  ~KeyWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  KeyWindow(const KeyWindow&) = delete;
  KeyWindow& operator=(const KeyWindow&) = delete;

  Window id() const { return window_; }

  // The keys that arrived within `wait`.
  std::vector<SeenKey> keys(std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
    std::this_thread::sleep_for(wait);
    XSync(display_, False);
    std::vector<SeenKey> seen;
    XEvent event;
    while (XCheckWindowEvent(display_, window_, KeyPressMask | KeyReleaseMask, &event)) {
      seen.push_back({event.type == KeyPress, event.xkey.keycode, event.xkey.state});
    }
    return seen;
  }

 private:
  Display* display_;
  Window window_;
};

class MenuKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(displayName().empty()) << "run inside tools/headless-desktop";
    std::string error;
    user_ = VirtualUser::open(displayName(), &error);
    ASSERT_TRUE(user_) << error;
    display_ = XOpenDisplay(displayName().c_str());
    ASSERT_NE(display_, nullptr);
    menu_ = XKeysymToKeycode(display_, XK_Menu);
    ASSERT_NE(menu_, 0) << "the test server's keyboard has no Menu key";
  }

  void TearDown() override {
    if (user_) {
      user_->release(1);
      user_->sync();
    }
    if (display_) {
      XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
      XCloseDisplay(display_);
    }
  }

  bool menuKeyDown() {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    return (keys[menu_ / 8] & (1 << (menu_ % 8))) != 0;
  }

  void holdPrimaryAt(int x, int y) {
    user_->move(x, y);
    user_->press(1);
    user_->sync();
  }

  std::unique_ptr<VirtualUser> user_;
  Display* display_ = nullptr;
  KeyCode menu_ = 0;
};

TEST_F(MenuKeyTest, WhileThePrimaryIsHeldTheFocusedWindowGetsOnePressAndRelease) {
  KeyWindow window(display_, 100, 100);
  // Both ways a key reaches the window under the pointer: focus set on it, focus following
  // the pointer.
  for (Window focus : {window.id(), Window(PointerRoot)}) {
    SCOPED_TRACE(focus == PointerRoot ? "focus follows the pointer" : "focus on the window");
    XSetInputFocus(display_, focus, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    holdPrimaryAt(150, 150);

    EXPECT_EQ(pressMenuKey(display_), MenuKeyResult::sent);
    const std::vector<SeenKey> seen = window.keys();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].press);
    EXPECT_FALSE(seen[1].press);
    EXPECT_EQ(seen[0].keycode, menu_);
    EXPECT_EQ(seen[1].keycode, menu_);
    EXPECT_TRUE(seen[0].state & Button1Mask) << "the primary was not seen held";
    EXPECT_FALSE(menuKeyDown());

    user_->release(1);
    user_->sync();
  }
}

TEST_F(MenuKeyTest, NothingIsSentOnceTheUserLetGo) {
  KeyWindow window(display_, 100, 100);
  XSetInputFocus(display_, window.id(), RevertToPointerRoot, CurrentTime);
  user_->move(150, 150);
  user_->sync();

  EXPECT_EQ(pressMenuKey(display_), MenuKeyResult::user_let_go);
  EXPECT_TRUE(window.keys().empty());
}

TEST_F(MenuKeyTest, NothingIsSentWhenTheFocusIsOnAnotherWindowOrNone) {
  KeyWindow pressed(display_, 100, 100);
  KeyWindow focused(display_, 500, 100);
  holdPrimaryAt(150, 150);

  XSetInputFocus(display_, focused.id(), RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
  EXPECT_FALSE(keyboardFocusUnderPointer(display_));
  EXPECT_EQ(pressMenuKey(display_), MenuKeyResult::focus_elsewhere);

  XSetInputFocus(display_, None, RevertToNone, CurrentTime);
  XSync(display_, False);
  EXPECT_EQ(pressMenuKey(display_), MenuKeyResult::focus_elsewhere);

  EXPECT_TRUE(pressed.keys().empty());
  EXPECT_TRUE(focused.keys().empty());
}

}  // namespace
}  // namespace tandrel::desktop
