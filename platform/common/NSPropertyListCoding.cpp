// Property lists to and from their file forms: XML through libplist, the binary form through
// BinaryPropertyList.cpp.
//
// libplist parses XML without recursing, but it frees and writes lists one call per level, so a
// deeply nested file could exhaust the stack inside the library before any check of ours on the
// parsed tree. The text is therefore measured before libplist sees it, and a list nested deeper
// than any Info dictionary or defaults domain would be is refused. A NUL byte, which XML does not
// allow, is refused too: libplist 2.2 would keep it inside a key and then abort on reading it.
#include "BinaryPropertyList.h"

#include <Foundation/NSPropertyList.h>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Levels of arrays and dictionaries inside the root value.
constexpr int kMaxDepth = 64;

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct CFree {
  void operator()(void* p) const { std::free(p); }
};

// Skips the construct starting at `pos` up to and including `end`; false when it never ends.
bool SkipPast(std::string_view text, std::size_t& pos, std::string_view end) {
  std::size_t found = text.find(end, pos);
  if (found == std::string_view::npos) return false;
  pos = found + end.size();
  return true;
}

// The deepest element nesting of an XML text, the root element counting one; nothing when the
// markup is cut off. Comments, CDATA sections, declarations and quoted attribute values are
// skipped as an XML parser skips them, so that no close tag hidden in them lowers the count.
std::optional<int> XMLElementDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    std::string_view rest = text.substr(pos);
    bool closed = true;
    if (rest.starts_with("<!--")) {
      closed = SkipPast(text, pos, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      closed = SkipPast(text, pos, "]]>");
    } else if (rest.starts_with("<?")) {
      closed = SkipPast(text, pos, "?>");
    } else if (rest.starts_with("<!")) {
      // A document type, whose internal subset may hold '>' between its brackets.
      std::size_t bracket = text.find('[', pos);
      std::size_t end = text.find('>', pos);
      if (bracket != std::string_view::npos && bracket < end) {
        closed = SkipPast(text, pos, "]") && SkipPast(text, pos, ">");
      } else {
        closed = SkipPast(text, pos, ">");
      }
    } else {
      const bool closing = rest.starts_with("</");
      char quote = 0;
      std::size_t end = pos + 1;
      for (; end < text.size(); ++end) {
        if (quote) {
          if (text[end] == quote) quote = 0;
        } else if (text[end] == '"' || text[end] == '\'') {
          quote = text[end];
        } else if (text[end] == '>') {
          break;
        }
      }
      if (end >= text.size()) return std::nullopt;
      const bool empty = text[end - 1] == '/';
      if (closing) {
        --depth;
      } else if (!empty) {
        deepest = std::max(deepest, ++depth);
        if (deepest > limit) return deepest;
      }
      pos = end + 1;
    }
    if (!closed) return std::nullopt;
  }
  return deepest;
}

// The value of a node. Nothing when it or anything in it is a uid, or lies too deep; `rejected`
// then rejects the whole list.
std::optional<PropertyList> FromNode(plist_t node, int depth, bool& rejected) {
  if (depth > kMaxDepth || !node) rejected = true;
  if (rejected) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return PropertyList(NSString(text ? text : "", text ? length : 0));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PropertyList(NSNumber::numberWithDouble(value));
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      return PropertyList(NSDate::dateWithTimeIntervalSinceReferenceDate(
          static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      return PropertyList(NSData(std::string(bytes ? bytes : "", bytes ? length : 0)));
    }
    case PLIST_UINT: {
      // libplist keeps every integer in 64 unsigned bits and writes them back signed.
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return PropertyList(NSNumber::numberWithInteger(static_cast<std::int64_t>(value)));
    }
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PropertyList(NSNumber::numberWithBool(value != 0));
    }
    case PLIST_ARRAY: {
      NSArray array;
      const std::uint32_t count = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < count; ++i) {
        plist_t item = plist_array_get_item(node, i);
        std::optional<PropertyList> value = FromNode(item, depth + 1, rejected);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
      }
      return PropertyList(std::move(array));
    }
    case PLIST_DICT: {
      NSDictionary dictionary;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      std::unique_ptr<void, CFree> iterGuard(iter);
      for (;;) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &rawKey, &item);
        if (!rawKey) break;
        std::unique_ptr<char, CFree> key(rawKey);
        std::optional<PropertyList> value = FromNode(item, depth + 1, rejected);
        if (!value) return std::nullopt;
        dictionary.setObject(std::move(*value), key.get());
      }
      return PropertyList(std::move(dictionary));
    }
    default:  // uids: nothing a domain or an Info dictionary holds
      rejected = true;
      return std::nullopt;
  }
}

// Dates libplist's XML writer can carry: whole seconds in 32 bits.
constexpr double kMinXMLSeconds = std::numeric_limits<std::int32_t>::min();
constexpr double kMaxXMLSeconds = std::numeric_limits<std::int32_t>::max();

// Whether the XML form gives the value back unchanged.
bool HoldsExactlyInXML(const PropertyList& value) {
  if (const NSString* text = value.string()) return text->find('\0') == NSString::npos;
  if (const NSNumber* number = value.number()) {
    // libplist writes an unsigned integer above the signed range as a negative one, and -0.0
    // as 0.0.
    if (number->kind() == NSNumber::Kind::Real) {
      return number->doubleValue() != 0.0 || !std::signbit(number->doubleValue());
    }
    return number->kind() != NSNumber::Kind::UnsignedInteger;
  }
  if (const NSDate* date = value.date()) {
    const double seconds = date->timeIntervalSinceReferenceDate();
    return seconds >= kMinXMLSeconds && seconds <= kMaxXMLSeconds &&
           seconds == static_cast<double>(static_cast<std::int32_t>(seconds));
  }
  if (const NSArray* array = value.array()) {
    return std::all_of(array->begin(), array->end(), HoldsExactlyInXML);
  }
  if (const NSDictionary* dictionary = value.dictionary()) {
    return std::all_of(dictionary->begin(), dictionary->end(), [](const auto& entry) {
      return entry.first.find('\0') == NSString::npos && HoldsExactlyInXML(entry.second);
    });
  }
  return true;
}

plist_t ToNode(const PropertyList& value) {
  if (const NSString* text = value.string()) return plist_new_string(text->c_str());
  if (const NSNumber* number = value.number()) {
    switch (number->kind()) {
      case NSNumber::Kind::Integer:
        return plist_new_uint(static_cast<std::uint64_t>(number->integerValue()));
      case NSNumber::Kind::UnsignedInteger:
        return plist_new_uint(number->unsignedIntegerValue());
      case NSNumber::Kind::Real:
        return plist_new_real(number->doubleValue());
      case NSNumber::Kind::Boolean:
        return plist_new_bool(number->boolValue() ? 1 : 0);
    }
  }
  if (const NSDate* date = value.date()) {
    // XML keeps whole seconds; HoldsExactlyInXML sends other dates to the binary form.
    const double seconds = date->timeIntervalSinceReferenceDate();
    return plist_new_date(seconds >= kMinXMLSeconds && seconds <= kMaxXMLSeconds
                              ? static_cast<std::int32_t>(seconds)
                              : 0,
                          0);
  }
  if (const NSData* data = value.data()) {
    return plist_new_data(data->bytes().data(), data->length());
  }
  if (const NSArray* array = value.array()) {
    plist_t node = plist_new_array();
    for (const PropertyList& item : *array) plist_array_append_item(node, ToNode(item));
    return node;
  }
  plist_t node = plist_new_dict();
  for (const auto& [key, item] : *value.dictionary()) {
    plist_dict_set_item(node, key.c_str(), ToNode(item));
  }
  return node;
}

}  // namespace

std::optional<PropertyList> NSPropertyListFromXML(std::string_view text) {
  if (text.empty() || text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  if (tandrel::plist::IsBinaryPropertyList(text)) {
    return tandrel::plist::ReadBinaryPropertyList(text, kMaxDepth);
  }
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The <plist> element around the root value is one more level.
  std::optional<int> depth = XMLElementDepth(text, kMaxDepth + 2);
  if (!depth || *depth > kMaxDepth + 2) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &raw);
  PlistPtr root(raw);
  if (!root) return std::nullopt;
  bool rejected = false;
  return FromNode(root.get(), 0, rejected);
}

std::string NSPropertyListToXML(const PropertyList& value) {
  PlistPtr root(ToNode(value));
  char* raw = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root.get(), &raw, &length);
  std::unique_ptr<char, CFree> xml(raw);
  return xml ? std::string(xml.get(), length) : std::string();
}

std::string NSPropertyListToFileData(const PropertyList& value) {
  return HoldsExactlyInXML(value) ? NSPropertyListToXML(value)
                                  : tandrel::plist::WriteBinaryPropertyList(value);
}
