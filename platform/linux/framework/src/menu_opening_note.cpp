/*
 * Holds only the latest lookup's element and its point, each new note replacing the last; taking
 * it clears it whether or not the point matches, so each note answers at most once.
 */
#include "menu_opening_note.h"

#include <tandrel/desktop/menu_opening.h>

#include <optional>
#include <utility>

namespace tandrel::desktop {
namespace {

struct Note {
  float x = 0;
  float y = 0;
  tandrel::desktop::AccessibleElement element;
};

std::optional<Note>& LastNote() {
  static std::optional<Note> note;
  return note;
}

}  // namespace

void NoteElementAt(float x, float y, tandrel::desktop::AccessibleElement element) {
  LastNote() = Note{x, y, std::move(element)};
}

bool TakeMenuKeyChoiceAt(float x, float y) {
  std::optional<Note> note = std::exchange(LastNote(), std::nullopt);
  // Coordinates must match exactly; a note taken at any other point answers false.
  if (!note || note->x != x || note->y != y) return false;
  return tandrel::desktop::menuOpeningFor(note->element) == tandrel::desktop::MenuOpening::menuKey;
}

}  // namespace tandrel::desktop
