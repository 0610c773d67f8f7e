/*
 * Remembers which frame belongs to an application's client window, newest first and at most kKept
 * pairs. remember drops any older pair for the same application and window before adding the new
 * one, so find returns the latest frame or an empty element. forget drops every pair of one
 * application.
 */
#include "tandrel/desktop/known_frames.h"

#include <algorithm>

namespace tandrel::desktop {

bool KnownFrames::Entry::isFor(const AccessibleElement& of, xcb_window_t window) const {
  return application.get() == of.get() && client == window;
}

AccessibleElement KnownFrames::find(const AccessibleElement& application,
                                    xcb_window_t client) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.isFor(application, client);
  });
  return found == entries_.end() ? AccessibleElement() : found->frame;
}

void KnownFrames::remember(const AccessibleElement& application, xcb_window_t client,
                           const AccessibleElement& frame) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.isFor(application, client); });
  entries_.push_front(Entry{application, client, frame});
  // New pairs go to the front, so once the count passes kKept the oldest pair is the one that
  // falls off.
  if (entries_.size() > kKept) entries_.pop_back();
}

void KnownFrames::forget(const AccessibleElement& application) {
  std::erase_if(entries_,
                [&](const Entry& entry) { return entry.application.get() == application.get(); });
}

}  // namespace tandrel::desktop
