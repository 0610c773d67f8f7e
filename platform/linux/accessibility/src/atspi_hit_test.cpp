#include "tandrel/desktop/atspi_hit_test.h"

#include "tandrel/desktop/glib_pointers.h"

#include <X11/Xlib.h>
#include <atspi/atspi.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tandrel/desktop/atspi_asked_ahead.h"
#include "tandrel/desktop/atspi_call_error.h"
#include "tandrel/desktop/atspi_pending_answer.h"
#include "tandrel/desktop/known_frames.h"
#include "tandrel/desktop/role_table.h"
#include "tandrel/desktop/x_display.h"
#include "tandrel/desktop/xcb_reply.h"

namespace tandrel::desktop {

namespace {

// Deeper than any real widget tree; stops a buggy application from looping us.
constexpr int kMaxDescent = 64;
// A WM frame holds the client one or two levels down.
constexpr int kMaxClientSearchDepth = 4;

// libatspi is process-wide and cannot be initialised again after atspi_exit (its caches
// are left half torn down), so it is set up once and stays up for the process.
void initAtspi(int timeoutMs) {
  static std::once_flag once;
  std::call_once(once, [] { atspi_init(); });
  atspi_set_timeout(timeoutMs, timeoutMs);
}

struct WindowAtPoint {
  Window topLevel = 0;  // child of the root: a WM frame or the client itself
  Window client = 0;    // the window carrying _NET_WM_PID
  pid_t pid = 0;
  int topLevelX = 0, topLevelY = 0;
  int clientX = 0, clientY = 0;  // client origin on the screen
  std::string title;
  bool isDesktop = false;  // the desktop's own window, under every other (its icons)
};

// A child window as the batch below reads it: where it stands in its parent, its size.
struct ChildWindow {
  xcb_window_t id = 0;
  int x = 0, y = 0;
  int width = 0, height = 0, border = 0;

  bool contains(int px, int py) const {
    const int extra = 2 * border;
    return px >= x && py >= y && px < x + width + extra && py < y + height + extra;
  }
};

// Children asked about in one batch. An application that keeps every popup it opened leaves
// one more unmapped window on the stack each time; asked about all at once, their replies and
// the batch's bookkeeping grew with them, and so did the heap (about 20 kB every 100 menus).
constexpr int kChildrenPerBatch = 64;

// Topmost viewable, drawable child of `parent` containing (x, y) in parent coordinates. The
// attributes and geometry of the children are asked in batches from the top of the stack down,
// one round trip each, and the search ends with the first batch that holds a match: two round
// trips to the server where fewer than kChildrenPerBatch windows stand above the one found
// (GTK keeps many unmapped ones at the top).
std::optional<ChildWindow> topChildAt(xcb_connection_t* connection, xcb_window_t parent, int x,
                                      int y) {
  auto tree = xcbReply(connection, xcb_query_tree(connection, parent), &xcb_query_tree_reply);
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::array<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>,
             kChildrenPerBatch>
      asked{};
  // The tree lists children bottom to top.
  for (int end = count; end > 0; end -= kChildrenPerBatch) {
    const int begin = std::max(0, end - kChildrenPerBatch);
    for (int i = begin; i < end; ++i) {
      asked[static_cast<std::size_t>(i - begin)] = {
          xcb_get_window_attributes(connection, children[i]),
          xcb_get_geometry(connection, children[i])};
    }
    // Every reply of the batch is read, so none is left waiting in the connection; the last
    // match is the topmost.
    std::optional<ChildWindow> top;
    for (int i = begin; i < end; ++i) {
      const auto& cookies = asked[static_cast<std::size_t>(i - begin)];
      auto attributes = xcbReply(connection, cookies.first, &xcb_get_window_attributes_reply);
      auto geometry = xcbReply(connection, cookies.second, &xcb_get_geometry_reply);
      // Windows vanish between the tree and the batch: they answer with errors and are skipped.
      if (!attributes || !geometry) continue;
      if (attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
          attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
        continue;
      }
      const ChildWindow child{children[i],     geometry->x,      geometry->y,
                              geometry->width, geometry->height, geometry->border_width};
      if (child.contains(x, y)) top = child;
    }
    if (top) return top;
  }
  return std::nullopt;
}

// What the lookup needs to know of a window, asked in one batch: its process (only a client
// window names one), its origin on the screen, its title and whether it is the desktop's.
struct WindowFacts {
  std::optional<pid_t> pid;
  int screenX = 0, screenY = 0;
  std::string title;
  bool isDesktop = false;
};

struct WindowAtoms {
  xcb_atom_t pid = XCB_ATOM_NONE;
  xcb_atom_t name = XCB_ATOM_NONE;
  xcb_atom_t utf8 = XCB_ATOM_NONE;
  xcb_atom_t type = XCB_ATOM_NONE;
  xcb_atom_t desktopType = XCB_ATOM_NONE;
};

std::optional<WindowFacts> factsOf(xcb_connection_t* connection, xcb_window_t root,
                                   xcb_window_t window, const WindowAtoms& atoms) {
  const auto pidCookie =
      xcb_get_property(connection, 0, window, atoms.pid, XCB_ATOM_CARDINAL, 0, 1);
  const auto originCookie = xcb_translate_coordinates(connection, window, root, 0, 0);
  const auto nameCookie = xcb_get_property(connection, 0, window, atoms.name, atoms.utf8, 0, 1024);
  const auto typeCookie = xcb_get_property(connection, 0, window, atoms.type, XCB_ATOM_ATOM, 0, 16);
  auto pid = xcbReply(connection, pidCookie, &xcb_get_property_reply);
  auto origin = xcbReply(connection, originCookie, &xcb_translate_coordinates_reply);
  auto name = xcbReply(connection, nameCookie, &xcb_get_property_reply);
  auto type = xcbReply(connection, typeCookie, &xcb_get_property_reply);
  if (!origin) return std::nullopt;  // gone
  WindowFacts facts;
  facts.screenX = origin->dst_x;
  facts.screenY = origin->dst_y;
  if (pid && pid->type == XCB_ATOM_CARDINAL && pid->format == 32 && pid->value_len == 1) {
    facts.pid =
        static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())));
  }
  if (name && name->type == atoms.utf8 && name->format == 8) {
    facts.title.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
  }
  if (type && type->type == XCB_ATOM_ATOM && type->format == 32) {
    const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
    facts.isDesktop =
        std::find(types, types + type->value_len, atoms.desktopType) != types + type->value_len;
  }
  return facts;
}

// Follows a top-level window down to the client that names its process: the window itself, or
// the topmost child under the point, a level or two down inside a WM frame.
std::optional<std::pair<xcb_window_t, WindowFacts>> findClient(xcb_connection_t* connection,
                                                               xcb_window_t root,
                                                               xcb_window_t window, int x, int y,
                                                               const WindowAtoms& atoms,
                                                               int depth) {
  auto facts = factsOf(connection, root, window, atoms);
  if (!facts) return std::nullopt;
  if (facts->pid) return std::make_pair(window, std::move(*facts));
  if (depth >= kMaxClientSearchDepth) return std::nullopt;
  auto child = topChildAt(connection, window, x, y);
  if (!child) return std::nullopt;
  return findClient(connection, root, child->id, x - child->x, y - child->y, atoms, depth + 1);
}

Error failure(ErrorCode code, std::string message) {
  return Error{code, std::move(message)};
}

// The point as the application's toolkit measures it.
struct PointInApplication {
  bool windowRelative = false;  // GTK 4: window coordinates; everyone else: screen
  AtspiCoordType coords = ATSPI_COORD_TYPE_SCREEN;
  int x = 0;
  int y = 0;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  // Where the X window's client or its frame begins: the frame is that window's (screen
  // coordinates only).
  bool startsAt(const WindowAtPoint& window) const {
    return (x == window.clientX && y == window.clientY) ||
           (x == window.topLevelX && y == window.topLevelY);
  }
};

// GTK 4 (4.8) answers get_accessible_at_point only for elements whose children were listed
// before, and reports a button's extents without its padding and border. So for GTK 4 we
// look among the children ourselves; a control whose extents, widened by the
// padding GTK's default theme gives buttons, hold the point wins over a plain container,
// so a hold on a button's edge is still a hold on the button.
constexpr int kControlSlopX = 18;
constexpr int kControlSlopY = 6;
constexpr gint kMaxChildrenScanned = 512;

// The whole lookup shares one allowance of time, so a slow application costs at most
// that much however many calls it takes; each call also keeps the per-call time-out.
class Budget {
 public:
  Budget(std::chrono::milliseconds total, std::chrono::milliseconds perCall)
      : deadline_(std::chrono::steady_clock::now() + total), perCall_(perCall) {}

  // Gives libatspi's next calls what is left; false once nothing is.
  bool arm() {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
    if (left.count() <= 0) return false;
    armed_ = std::min(left, perCall_);
    armedAt_ = now;
    const int ms = static_cast<int>(armed_.count());
    atspi_set_timeout(ms, ms);
    return true;
  }

  // The failure of a call made since the last arm(): timed out when it used all it was given.
  Error failure(const GError* error, const char* what) const {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - armedAt_);
    return Error{atspiCallFailure(error, took, armed_),
                 std::string(what) + ": " + (error && error->message ? error->message : "failed")};
  }
  // What the calls armed last may wait, for calls sent alongside them.
  int armedMs() const { return static_cast<int>(armed_.count()); }
  bool timedOut(const GError* error) const {
    return failure(error, "").code == ErrorCode::timed_out;
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds perCall_;
  std::chrono::steady_clock::time_point armedAt_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds armed_{0};
};

struct ScanResult {
  AtspiAccessible* child = nullptr;  // a reference the caller adopts
  GError* error = nullptr;           // the caller frees it
};

bool holdsPoint(const AtspiRect& e, int x, int y) {
  return e.width > 0 && e.height > 0 && x >= e.x && y >= e.y && x < e.x + e.width &&
         y < e.y + e.height;
}

bool nearTheControl(const AtspiRect& e, int x, int y) {
  return x >= e.x - kControlSlopX && y >= e.y - kControlSlopY &&
         x < e.x + e.width + kControlSlopX && y < e.y + e.height + kControlSlopY;
}

constexpr const char* kComponentInterface = "org.a11y.atspi.Component";

// An element's child count and the list of its children, asked together, ahead of the call
// that finds the element itself.
struct ChildrenAsked {
  BusObject of;
  PendingAnswer count;
  PendingAnswer list;
};

ChildrenAsked askChildren(const BusObject& object, int timeoutMs) {
  return {object, askAccessibleProperty(object, "ChildCount", timeoutMs),
          PendingAnswer(object, kAccessibleInterface, "GetChildren", timeoutMs)};
}

// The children as the application listed them.
std::optional<std::vector<BusObject>> listedChildren(const BusObject& object,
                                                     PendingAnswer& answer) {
  DBusMessageIter top;
  if (!answer.reply() || !dbus_message_iter_init(answer.reply(), &top) ||
      dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY) {
    return std::nullopt;
  }
  std::vector<BusObject> children;
  DBusMessageIter item;
  dbus_message_iter_recurse(&top, &item);
  while (dbus_message_iter_get_arg_type(&item) != DBUS_TYPE_INVALID) {
    BusObject child{object.bus, {}, {}};
    if (!readBusObject(&item, &child)) return std::nullopt;
    children.push_back(std::move(child));
    dbus_message_iter_next(&item);
  }
  return children;
}

std::optional<AtspiRect> extentsAnswer(PendingAnswer& answer) {
  DBusMessageIter top, field;
  if (!answer.reply() || !dbus_message_iter_init(answer.reply(), &top) ||
      dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_STRUCT) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&top, &field);
  std::array<dbus_int32_t, 4> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_INT32) return std::nullopt;
    dbus_message_iter_get_basic(&field, &values[i]);
    dbus_message_iter_next(&field);
  }
  return AtspiRect{values[0], values[1], values[2], values[3]};
}

// The scan below in a few round trips whatever the number of children: their list (asked with
// the parent, see ChildrenAsked), all their extents, the roles of those near the point if none
// holds it; then the chosen child itself, which must be the one listed, with its own children
// asked alongside into `next`. nullopt where any answer is missing: the scan then asks one child
// at a time, and meets the same errors as it would have.
std::optional<ScanResult> childAtPointInBatches(AtspiAccessible* parent, gint count,
                                                ChildrenAsked& asked, int x, int y,
                                                AtspiCoordType coords, Budget& budget,
                                                ChildrenAsked& next) {
  const auto children = listedChildren(asked.of, asked.list);
  if (!children || children->size() != static_cast<std::size_t>(count)) return std::nullopt;
  if (!budget.arm()) return std::nullopt;
  std::vector<PendingAnswer> extentsAsked;
  extentsAsked.reserve(children->size());
  const dbus_uint32_t coordType = coords;
  for (const BusObject& child : *children) {
    extentsAsked.emplace_back(child, kComponentInterface, "GetExtents", budget.armedMs(),
                              [coordType](DBusMessage* message) {
                                return dbus_message_append_args(message, DBUS_TYPE_UINT32,
                                                                &coordType, DBUS_TYPE_INVALID) != 0;
                              });
  }
  std::optional<std::size_t> inside;
  std::vector<std::size_t> near;  // in the children's order
  for (std::size_t i = 0; i < extentsAsked.size(); ++i) {
    const std::optional<AtspiRect> e = extentsAnswer(extentsAsked[i]);
    if (!e) return std::nullopt;
    if (e->width <= 0 || e->height <= 0) continue;
    if (holdsPoint(*e, x, y)) {
      inside = i;  // later siblings are drawn over earlier ones
    } else if (nearTheControl(*e, x, y)) {
      near.push_back(i);
    }
  }
  std::optional<std::size_t> chosen = inside;
  if (!chosen && !near.empty()) {
    if (!budget.arm()) return std::nullopt;
    std::vector<PendingAnswer> rolesAsked;
    for (std::size_t i : near) {
      rolesAsked.push_back(askRole((*children)[i], budget.armedMs()));
    }
    for (std::size_t n = 0; n < near.size() && !chosen; ++n) {
      const std::optional<AtspiRole> role = roleIn(rolesAsked[n]);
      if (!role) return std::nullopt;
      if (isControlRole(*role)) chosen = near[n];
    }
  }
  ScanResult result;
  if (!chosen) return result;
  if (!budget.arm()) return std::nullopt;
  next = askChildren((*children)[*chosen], budget.armedMs());
  AccessibleElement child(
      atspi_accessible_get_child_at_index(parent, static_cast<gint>(*chosen), &result.error));
  if (result.error) return result;
  if (!child || !(BusObject::of(child.get()) == (*children)[*chosen])) return std::nullopt;
  result.child = static_cast<AtspiAccessible*>(g_object_ref(child.get()));
  return result;
}

// `asked` holds the parent's children if they were asked already (empty otherwise); the chosen
// child's are asked into `next`.
ScanResult childAtPointByScan(AtspiAccessible* parent, ChildrenAsked& asked, int x, int y,
                              AtspiCoordType coords, Budget& budget, ChildrenAsked& next) {
  ScanResult result;
  if (const BusObject object = BusObject::of(parent); !(asked.of == object)) {
    asked = askChildren(object, budget.armedMs());
  }
  const std::optional<gint> askedCount = int32PropertyIn(asked.count);
  const gint count =
      askedCount ? *askedCount : atspi_accessible_get_child_count(parent, &result.error);
  if (result.error || count <= 0 || count > kMaxChildrenScanned) return result;
  if (std::optional<ScanResult> batched =
          childAtPointInBatches(parent, count, asked, x, y, coords, budget, next)) {
    return *batched;
  }
  AccessibleElement inside;
  AccessibleElement nearControl;
  for (gint i = 0; i < count; ++i) {
    if (!budget.arm()) break;
    AccessibleElement child(atspi_accessible_get_child_at_index(parent, i, &result.error));
    if (result.error) return result;
    if (!child) continue;
    // GTK 4's showing state is not to be trusted here (stale in the cache); a hidden
    // widget reports empty extents instead.
    std::unique_ptr<AtspiRect, GFreeDeleter> e(
        atspi_component_get_extents(ATSPI_COMPONENT(child.get()), coords, &result.error));
    if (result.error) return result;
    if (!e || e->width <= 0 || e->height <= 0) continue;
    if (holdsPoint(*e, x, y)) {
      inside = std::move(child);  // later siblings are drawn over earlier ones
    } else if (!nearControl && nearTheControl(*e, x, y) &&
               isControlRole(atspi_accessible_get_role(child.get(), nullptr))) {
      nearControl = std::move(child);
    }
  }
  AccessibleElement& chosen = inside ? inside : nearControl;
  if (chosen) result.child = static_cast<AtspiAccessible*>(g_object_ref(chosen.get()));
  return result;
}

constexpr gint kMaxDeadEndChildren = 16;

bool isShowing(AtspiAccessible* element) {
  GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(element));
  return states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
}

AccessibleElement childAt(AtspiAccessible* parent, gint index) {
  GError* raw = nullptr;
  AccessibleElement child(atspi_accessible_get_child_at_index(parent, index, &raw));
  ErrorPtr error(raw);
  return error ? AccessibleElement() : child;
}

std::unique_ptr<AtspiRect, GFreeDeleter> extentsOf(AtspiAccessible* element,
                                                   AtspiCoordType coords) {
  GError* raw = nullptr;
  std::unique_ptr<AtspiRect, GFreeDeleter> e(
      atspi_component_get_extents(ATSPI_COMPONENT(element), coords, &raw));
  ErrorPtr error(raw);
  if (error) e.reset();
  return e;
}

gint childCount(AtspiAccessible* element) {
  GError* raw = nullptr;
  const gint count = atspi_accessible_get_child_count(element, &raw);
  ErrorPtr error(raw);
  return error ? 0 : count;
}

AccessibleElement accessibleAtPoint(AtspiAccessible* element, int x, int y, AtspiCoordType coords) {
  GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(element));
  if (!component) return {};
  GError* raw = nullptr;
  AccessibleElement found(
      atspi_component_get_accessible_at_point(component.get(), x, y, coords, &raw));
  ErrorPtr error(raw);
  return error ? AccessibleElement() : found;
}

// Where get_accessible_at_point finds nothing below an element that has children, two
// toolkit habits hide the element the user sees:
// - a tab widget's page reports no size (GTK 3 and GTK 2 notebooks with their tabs hidden
//   say -1x-1 or 0x0), so no point ever falls inside it, though its content answers;
// - Qt answers with the first child that holds the point, while a later sibling drawn over
//   it (a full-window stack) is what the user sees.
// Both are looked for only at such a dead end, so an ordinary lookup pays nothing for them.
AccessibleElement pastDeadEnd(const AccessibleElement& current, AskedAhead& asked, bool isTop,
                              int x, int y, AtspiCoordType coords, Budget& budget) {
  const std::optional<int> askedCount = asked.childCount();
  const gint count = askedCount ? *askedCount : childCount(current.get());
  if (count <= 0 || count > kMaxDeadEndChildren) return {};
  for (gint i = 0; i < count; ++i) {
    if (!budget.arm()) return {};
    AccessibleElement child = childAt(current.get(), i);
    if (!child) continue;
    auto e = extentsOf(child.get(), coords);
    if (!e || (e->width > 0 && e->height > 0) || !isShowing(child.get())) continue;
    if (AccessibleElement inner = accessibleAtPoint(child.get(), x, y, coords)) return inner;
  }
  if (isTop || !budget.arm()) return {};
  GError* raw = nullptr;
  AccessibleElement parent(atspi_accessible_get_parent(current.get(), &raw));
  ErrorPtr parentError(raw);
  raw = nullptr;
  const gint index = atspi_accessible_get_index_in_parent(current.get(), &raw);
  ErrorPtr indexError(raw);
  if (!parent || indexError || index < 0) return {};
  const gint siblings = childCount(parent.get());
  if (siblings > kMaxDeadEndChildren) return {};
  // Topmost first: later siblings are drawn over earlier ones.
  for (gint i = siblings - 1; i > index; --i) {
    if (!budget.arm()) return {};
    AccessibleElement sibling = childAt(parent.get(), i);
    if (!sibling) continue;
    auto e = extentsOf(sibling.get(), coords);
    if (e && holdsPoint(*e, x, y) && isShowing(sibling.get())) return sibling;
  }
  return {};
}

}  // namespace

AccessibleElement::AccessibleElement(const AccessibleElement& other) : object_(other.object_) {
  if (object_) g_object_ref(object_);
}

AccessibleElement& AccessibleElement::operator=(const AccessibleElement& other) {
  if (this != &other) {
    if (other.object_) g_object_ref(other.object_);
    reset();
    object_ = other.object_;
  }
  return *this;
}

AccessibleElement::AccessibleElement(AccessibleElement&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)) {}

AccessibleElement& AccessibleElement::operator=(AccessibleElement&& other) noexcept {
  if (this != &other) {
    reset();
    object_ = std::exchange(other.object_, nullptr);
  }
  return *this;
}

AccessibleElement::~AccessibleElement() {
  reset();
}

void AccessibleElement::reset() {
  if (object_) g_object_unref(std::exchange(object_, nullptr));
}

struct AtspiHitTest::State {
  std::chrono::milliseconds callTimeout{0};
  std::chrono::milliseconds budget{0};
  DisplayPtr connection;
  Display* display = nullptr;  // connection's
  WindowAtoms atoms;
  // Process ids of applications, asked of the bus once per application. Holding the
  // reference keeps the key from being reused by another application's object.
  std::unordered_map<AtspiAccessible*, std::pair<AccessibleElement, pid_t>> pids;
  // Whether an application answers in window coordinates (GTK 4), asked once per application.
  std::unordered_map<AtspiAccessible*, bool> windowRelative;
  // The application of each process found in the registry's list, so that a lookup on a known
  // process asks the registry nothing. One that fails a call is forgotten and looked up again.
  std::unordered_map<pid_t, AccessibleElement> applications;
  KnownFrames frames;

  std::optional<WindowAtPoint> windowAt(int x, int y);
  Result<AccessibleElement> applicationFor(pid_t pid, Budget& budget);
  Result<PointInApplication> pointIn(const AccessibleElement& application,
                                     const WindowAtPoint& window, int screenX, int screenY,
                                     Budget& budget);
  Result<ElementAtPoint> elementIn(const WindowAtPoint& window, int screenX, int screenY,
                                   Budget& budget);
};

std::optional<WindowAtPoint> AtspiHitTest::State::windowAt(int x, int y) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  const xcb_window_t root = DefaultRootWindow(display);
  auto top = topChildAt(connection, root, x, y);
  if (!top) return std::nullopt;
  WindowAtPoint hit;
  hit.topLevel = top->id;
  hit.topLevelX = top->x;
  hit.topLevelY = top->y;
  auto client = findClient(connection, root, top->id, x - top->x, y - top->y, atoms, 0);
  if (!client) return hit;  // pid stays 0: a window nobody claims
  hit.client = client->first;
  hit.pid = *client->second.pid;
  hit.clientX = client->second.screenX;
  hit.clientY = client->second.screenY;
  hit.title = std::move(client->second.title);
  hit.isDesktop = client->second.isDesktop;
  return hit;
}

Result<AccessibleElement> AtspiHitTest::State::applicationFor(pid_t pid, Budget& budget) {
  if (const auto known = applications.find(pid); known != applications.end()) {
    return known->second;
  }
  AccessibleElement desktop(atspi_get_desktop(0));
  if (!desktop) return failure(ErrorCode::call_failed, "no AT-SPI desktop");
  GError* raw = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop.get(), &raw);
  if (raw) {
    ErrorPtr error(raw);
    return budget.failure(error.get(), "cannot list applications");
  }
  AccessibleElement application;
  std::unordered_set<AtspiAccessible*> seen;
  for (gint i = 0; i < count; ++i) {
    AccessibleElement app(atspi_accessible_get_child_at_index(desktop.get(), i, &raw));
    ErrorPtr error(raw);
    raw = nullptr;
    if (!app) continue;  // An application leaving while we look is not our failure.
    seen.insert(app.get());
    auto cached = pids.find(app.get());
    pid_t appPid = 0;
    if (cached != pids.end()) {
      appPid = cached->second.second;
    } else {
      appPid = static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), &raw));
      ErrorPtr pidError(raw);
      raw = nullptr;
      if (pidError) continue;
      pids.emplace(app.get(), std::make_pair(app, appPid));
    }
    if (appPid == pid && !application) application = app;
  }
  std::erase_if(pids, [&seen](const auto& entry) { return !seen.contains(entry.first); });
  std::erase_if(windowRelative, [&seen](const auto& entry) { return !seen.contains(entry.first); });
  std::erase_if(applications,
                [&seen](const auto& entry) { return !seen.contains(entry.second.get()); });
  if (!application) {
    return failure(ErrorCode::no_application,
                   "process " + std::to_string(pid) + " is not in AT-SPI");
  }
  applications.emplace(pid, application);
  return application;
}

Result<PointInApplication> AtspiHitTest::State::pointIn(const AccessibleElement& application,
                                                        const WindowAtPoint& window, int screenX,
                                                        int screenY, Budget& budget) {
  // GTK 4 answers only in window coordinates; everyone else in screen coordinates.
  auto known = windowRelative.find(application.get());
  if (known == windowRelative.end()) {
    GError* raw = nullptr;
    // Every call is given only what is left of the lookup's time, so that a silent
    // application costs the whole lookup no more than its allowance.
    if (!budget.arm()) return failure(ErrorCode::timed_out, "the lookup ran out of time");
    GCharPtr toolkit(atspi_accessible_get_toolkit_name(application.get(), &raw));
    if (raw) {
      ErrorPtr error(raw);
      return budget.failure(error.get(), "cannot ask the toolkit name");
    }
    bool gtk4 = false;
    if (toolkit && g_ascii_strcasecmp(toolkit.get(), "GTK") == 0) {
      if (!budget.arm()) return failure(ErrorCode::timed_out, "the lookup ran out of time");
      GCharPtr version(atspi_accessible_get_toolkit_version(application.get(), &raw));
      ErrorPtr error(raw);
      gtk4 = version && version.get()[0] == '4' && version.get()[1] == '.';
    }
    known = windowRelative.emplace(application.get(), gtk4).first;
  }
  PointInApplication point;
  point.windowRelative = known->second;
  point.coords = point.windowRelative ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
  point.x = point.windowRelative ? screenX - window.clientX : screenX;
  point.y = point.windowRelative ? screenY - window.clientY : screenY;
  return point;
}

AtspiHitTest::AtspiHitTest(std::chrono::milliseconds timeout, std::chrono::milliseconds budget)
    : state_(std::make_unique<State>()) {
  state_->callTimeout = timeout;
  state_->budget = budget;
  state_->connection = openDisplay("");
  state_->display = state_->connection.get();
  if (state_->display) {
    const auto intern = [display = state_->display](const char* name) {
      return static_cast<xcb_atom_t>(XInternAtom(display, name, False));
    };
    state_->atoms =
        WindowAtoms{intern("_NET_WM_PID"), intern("_NET_WM_NAME"), intern("UTF8_STRING"),
                    intern("_NET_WM_WINDOW_TYPE"), intern("_NET_WM_WINDOW_TYPE_DESKTOP")};
  }
  initAtspi(static_cast<int>(timeout.count()));
}

AtspiHitTest::~AtspiHitTest() {
  state_->pids.clear();
}

namespace {

Error ranOutOfTime() {
  return failure(ErrorCode::timed_out, "the lookup ran out of time");
}

// A frame at the X window's origin outweighs its title and its being active together.
constexpr int kOriginScore = 4;

// Whether a frame found before for the window is still the one under the point: at the
// window's origin, holding the point, showing.
bool stillTheFrame(const AccessibleElement& frame, const WindowAtPoint& window,
                   const PointInApplication& point, Budget& budget) {
  if (!budget.arm()) return false;
  AskedAhead asked(frame.get(), {AskedAhead::Question::state}, budget.armedMs());
  const auto extents = extentsOf(frame.get(), point.coords);
  if (!extents) return false;
  const Rect rect{extents->x, extents->y, extents->width, extents->height};
  if (!rect.startsAt(window) || !rect.contains(point.x, point.y)) return false;
  if (const std::optional<bool> showing = asked.showing()) return *showing;
  return budget.arm() && isShowing(frame.get());
}

// The application's showing frame under the point. Several may contain it (a menu over its
// window, or every GTK 4 window in window coordinates): the one whose origin or title matches
// the X window wins.
Result<AccessibleElement> frameAt(const AccessibleElement& application, const WindowAtPoint& window,
                                  const PointInApplication& point, KnownFrames& known,
                                  Budget& budget) {
  if (!point.windowRelative) {
    AccessibleElement frame = known.find(application, window.client);
    if (frame && stillTheFrame(frame, window, point, budget)) return frame;
  }
  GError* raw = nullptr;
  if (!budget.arm()) return ranOutOfTime();
  const gint frames = atspi_accessible_get_child_count(application.get(), &raw);
  if (raw) {
    ErrorPtr error(raw);
    return budget.failure(error.get(), "cannot list the application's windows");
  }
  AccessibleElement best;
  int bestScore = -1;
  int showingThere = 0;  // showing frames that hold the point
  int silentFrames = 0;
  for (gint i = 0; i < frames; ++i) {
    if (!budget.arm()) return ranOutOfTime();
    AccessibleElement frame(atspi_accessible_get_child_at_index(application.get(), i, &raw));
    if (raw) {
      ErrorPtr error(raw);
      raw = nullptr;
      // A window closing while we look (a page's transient one, a menu) is not the one under
      // the point; only an application that stops answering ends the lookup.
      if (budget.timedOut(error.get())) {
        return budget.failure(error.get(), "cannot read an application window");
      }
      continue;
    }
    if (!frame) continue;
    // Extents first: a silent application also answers "not showing", and only the
    // extents call tells that it did not answer at all.
    if (!budget.arm()) return ranOutOfTime();
    std::unique_ptr<AtspiRect, GFreeDeleter> extents(
        atspi_component_get_extents(ATSPI_COMPONENT(frame.get()), point.coords, &raw));
    if (raw) {
      ErrorPtr error(raw);
      raw = nullptr;
      if (budget.timedOut(error.get())) {
        return budget.failure(error.get(), "cannot read a window's extents");
      }
      continue;
    }
    // libatspi gives -1 sizes without an error when the application stays silent.
    if (!extents || extents->width < 0 || extents->height < 0) {
      ++silentFrames;
      continue;
    }
    const Rect rect{extents->x, extents->y, extents->width, extents->height};
    if (!rect.contains(point.x, point.y)) continue;
    if (!budget.arm()) return ranOutOfTime();
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(frame.get()));
    if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)) continue;
    ++showingThere;
    int score = 0;
    if (!point.windowRelative && rect.startsAt(window)) score += kOriginScore;
    if (!window.title.empty()) {
      if (!budget.arm()) return ranOutOfTime();
      GCharPtr name(atspi_accessible_get_name(frame.get(), &raw));
      ErrorPtr error(raw);
      raw = nullptr;
      if (name && window.title == name.get()) score += 2;
    }
    if (atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE)) score += 1;
    if (score > bestScore) {
      bestScore = score;
      best = std::move(frame);
    }
  }
  // Calls that ran out of time may have read as "not showing" rather than as errors.
  if (!best && (silentFrames > 0 || !budget.arm())) {
    return failure(ErrorCode::timed_out, "the application did not answer");
  }
  if (!best) return failure(ErrorCode::no_element, "no showing window of the application there");
  // Remembered only where it had no rival (and every frame answered), so that the check at its
  // next use, which looks at it alone, chooses as this search did.
  if (bestScore >= kOriginScore && showingThere == 1 && silentFrames == 0) {
    known.remember(application, window.client, best);
  }
  return best;
}

// The deepest element under the point and the element the descent came to it from, each with
// its role, child count and parent asked ahead of the next call to the application.
struct Descent {
  AccessibleElement deepest;
  AskedAhead deepestAsked;
  AccessibleElement from;
  AskedAhead fromAsked;
};

// From the frame down. GTK 3 and Qt answer get_accessible_at_point with a direct child: step
// down until nothing new comes back; what the answering element needs to know of the last two
// steps comes back with them. GTK 4 is searched by extents instead (see childAtPointByScan).
Result<Descent> descend(AccessibleElement frame, const PointInApplication& point, Budget& budget) {
  Descent descent;
  descent.deepest = std::move(frame);
  std::unordered_set<AtspiAccessible*> visited{descent.deepest.get()};
  ChildrenAsked childrenAsked;  // GTK 4: the next element's children, asked with it
  for (int depth = 0; depth < kMaxDescent; ++depth) {
    if (!budget.arm()) return ranOutOfTime();
    AccessibleElement child;
    AskedAhead asked;
    AtspiAccessible* current = descent.deepest.get();
    if (point.windowRelative) {
      ChildrenAsked next;
      ScanResult scan =
          childAtPointByScan(current, childrenAsked, point.x, point.y, point.coords, budget, next);
      childrenAsked = std::move(next);
      if (scan.error) {
        ErrorPtr error(scan.error);
        return budget.failure(error.get(), "cannot look for the element at the point");
      }
      child = AccessibleElement(scan.child);
    } else {
      GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(current));
      if (!component) break;
      using Question = AskedAhead::Question;
      asked = AskedAhead(current, {Question::role, Question::child_count, Question::parent},
                         budget.armedMs());
      GError* raw = nullptr;
      child = AccessibleElement(atspi_component_get_accessible_at_point(
          component.get(), point.x, point.y, point.coords, &raw));
      if (raw) {
        ErrorPtr error(raw);
        return budget.failure(error.get(), "cannot descend to the element at the point");
      }
      // A dead end with children may be a container that misreports its children
      // (a notebook page of no size) or a lower sibling of the one drawn on top.
      if (!child) {
        child =
            pastDeadEnd(descent.deepest, asked, depth == 0, point.x, point.y, point.coords, budget);
      }
    }
    // An element seen before means a toolkit answering from the top again.
    if (!child || !visited.insert(child.get()).second) {
      descent.deepestAsked = std::move(asked);
      break;
    }
    descent.from = std::exchange(descent.deepest, std::move(child));
    descent.fromAsked = std::move(asked);
  }
  return descent;
}

// What answers for the deepest element: whatever lies inside a control answers as that control.
// The deepest element's role, child count and parent, and the role of the element the descent
// came from where that is the parent, were asked during the descent; the rest is asked here.
Result<ElementAtPoint> answeringElement(Descent& descent, const WindowAtPoint& window,
                                        Budget& budget) {
  std::vector<AccessibleElement> chain;
  std::vector<AtspiRole> roles;
  chain.push_back(descent.deepest);
  bool fromIsParent = false;
  for (std::size_t level = 0; level <= kControlSearchDepth; ++level) {
    if (!budget.arm()) return ranOutOfTime();
    std::optional<AtspiRole> asked;
    if (level == 0) asked = descent.deepestAsked.role();
    if (level == 1 && fromIsParent) asked = descent.fromAsked.role();
    GError* raw = nullptr;
    const AtspiRole role = asked ? *asked : atspi_accessible_get_role(chain.back().get(), &raw);
    if (raw) {
      ErrorPtr error(raw);
      if (level == 0) return budget.failure(error.get(), "cannot read the element's role");
      break;
    }
    roles.push_back(role);
    // Stop as soon as the roles so far decide (the search depth does too): most paths meet a
    // row or a window at once.
    if (settledAnsweringIndex(roles)) break;
    if (level == 0 && descent.deepestAsked.parentIs(descent.from.get()).value_or(false)) {
      fromIsParent = true;
      chain.push_back(descent.from);
      continue;
    }
    if (!budget.arm()) return ranOutOfTime();
    AccessibleElement parent(atspi_accessible_get_parent(chain.back().get(), &raw));
    ErrorPtr error(raw);
    if (!parent) break;
    chain.push_back(std::move(parent));
  }
  const std::size_t index = answeringIndex(roles);

  ElementAtPoint result;
  result.element = chain[index];
  result.role = std::string(roleNameForAtspiRole(roles[index]));
  // A web link that holds its text itself, with no element for the text (Firefox), is
  // text on the page, as a link's text element is in other browsers.
  const auto childrenOfDeepest = [&descent] {
    const std::optional<int> asked = descent.deepestAsked.childCount();
    return asked ? *asked : childCount(descent.deepest.get());
  };
  if (index == 0 && roles[0] == ATSPI_ROLE_LINK && childrenOfDeepest() == 0) {
    result.role = std::string(roleNameForAtspiRole(ATSPI_ROLE_STATIC));
  }
  // The desktop's file icons come without a role of their own (GTK 2 desktops say
  // "unknown"); on the desktop's own window they are its items.
  if (window.isDesktop && roles[index] == ATSPI_ROLE_UNKNOWN) {
    result.role = std::string(roleNameForAtspiRole(ATSPI_ROLE_DESKTOP_ICON));
  }
  GCharPtr roleName(atspi_role_get_name(roles[index]));
  result.atspiRole = roleName ? roleName.get() : "";
  result.pid = window.pid;
  return result;
}

}  // namespace

// Window -> application -> frame -> descent -> answering element.
Result<ElementAtPoint> AtspiHitTest::elementAt(int screenX, int screenY) {
  if (!state_->display) return failure(ErrorCode::no_display, "cannot open the X display");
  Budget budget(state_->budget, state_->callTimeout);

  const auto window = state_->windowAt(screenX, screenY);
  if (!window) return failure(ErrorCode::no_element, "no window at the point");
  if (window->pid == 0) {
    return failure(ErrorCode::no_application, "the window at the point has no process id");
  }
  const auto known = state_->applications.find(window->pid);
  const AccessibleElement knownApplication =
      known != state_->applications.end() ? known->second : AccessibleElement();
  auto answer = state_->elementIn(*window, screenX, screenY, budget);
  // A call that failed on an application found before may mean that it has left the bus since
  // (its process restarted its accessibility): forget it and ask the registry again.
  if (!answer && knownApplication && answer.error().code == ErrorCode::call_failed) {
    state_->applications.erase(window->pid);
    state_->frames.forget(knownApplication);
    answer = state_->elementIn(*window, screenX, screenY, budget);
  }
  return answer;
}

Result<ElementAtPoint> AtspiHitTest::State::elementIn(const WindowAtPoint& window, int screenX,
                                                      int screenY, Budget& budget) {
  if (!budget.arm()) return ranOutOfTime();
  const Result<AccessibleElement> application = applicationFor(window.pid, budget);
  if (!application) return application.error();
  const Result<PointInApplication> point = pointIn(*application, window, screenX, screenY, budget);
  if (!point) return point.error();

  Result<AccessibleElement> frame = frameAt(*application, window, *point, frames, budget);
  if (!frame) return frame.error();
  Result<Descent> descent = descend(std::move(*frame), *point, budget);
  if (!descent) return descent.error();
  auto answer = answeringElement(*descent, window, budget);
  if (answer) answer->application = *application;
  return answer;
}

}  // namespace tandrel::desktop
