#pragma once

// Questions about one element, sent to its application just before a blocking libatspi call to
// the same application. The application answers its messages in order, so once that call has
// answered, these answers are in as well: they cost no round trip of their own. The caller reads
// an answer only after such a call succeeded; an answer that is not there (an error, a time-out,
// an element without an application) reads as nothing, and the caller asks libatspi instead, as
// it would have without this.

#include <atspi/atspi.h>

#include <array>
#include <initializer_list>
#include <optional>

#include "tandrel/desktop/atspi_pending_answer.h"

namespace tandrel::desktop {

class AskedAhead {
 public:
  enum class Question { role, child_count, parent, state };

  AskedAhead() = default;
  // Sends the questions without waiting; each waits at most `timeoutMs` for its answer.
  AskedAhead(AtspiAccessible* element, std::initializer_list<Question> questions, int timeoutMs);
  AskedAhead(AskedAhead&&) noexcept = default;
  AskedAhead& operator=(AskedAhead&&) noexcept = default;
  AskedAhead(const AskedAhead&) = delete;
  AskedAhead& operator=(const AskedAhead&) = delete;

  std::optional<AtspiRole> role();
  std::optional<int> childCount();
  // Whether the element's parent is `candidate`, an element of the same application.
  std::optional<bool> parentIs(AtspiAccessible* candidate);
  // Whether the element's state holds "showing".
  std::optional<bool> showing();

 private:
  std::array<PendingAnswer, 4> answers_;
  PendingAnswer& answer(Question question) { return answers_[static_cast<std::size_t>(question)]; }
};

}  // namespace tandrel::desktop
