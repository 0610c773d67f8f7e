// The binary property-list form ("bplist00"), read and written here rather than by libplist:
// libplist 2.2 aborts on a dictionary key holding U+0000, keeps dates to the microsecond only
// and cannot make a string that holds U+0000, all of which a domain of another program may have.
#pragma once

#include <Foundation/NSPropertyList.h>

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::plist {

// Whether the text starts as a binary property list does.
bool IsBinaryPropertyList(std::string_view data);

// Nothing when the data is not a well-formed binary list of the values NSPropertyList.h has
// (a uid, a set or a null makes it unreadable), when it nests deeper than `maxDepth` levels, or
// when its shared objects would unfold to more values than it has bytes. Never aborts, never
// recurses deeper than `maxDepth`.
std::optional<PropertyList> ReadBinaryPropertyList(std::string_view data, int maxDepth);

// The binary form of a value; ReadBinaryPropertyList gives back an equal value. Strings that are
// not valid UTF-8 have their bad bytes replaced by U+FFFD.
std::string WriteBinaryPropertyList(const PropertyList& value);

}  // namespace tandrel::plist
