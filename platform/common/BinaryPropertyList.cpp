/*
 * Reads and writes the binary property-list form. ReadBinaryPropertyList checks the magic, then
 * Reader takes the widths, object count, root index and table position from the 32-byte trailer
 * and walks the objects recursively from the root. Each read is checked against the start of the
 * trailer, and each object visited costs one unit of a budget. WriteBinaryPropertyList has Writer
 * count the values first to size its references, then encode them depth-first into a vector of
 * object bodies with the root at index 0, then join header, bodies, offset table and trailer.
 * DecodeUTF8 and AppendUTF8 move text between the UTF-8 of NSString and the Latin-1 or UTF-16
 * stored in the file.
 */
#include "BinaryPropertyList.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tandrel::plist {

namespace {

// Only these seven bytes are compared, so any eighth byte of the header is accepted.
constexpr std::string_view kMagic = "bplist0";
constexpr std::size_t kHeaderSize = 8;
// The trailer holds the offset width and the reference width at bytes 6 and 7, then three 8-byte
// big-endian fields: object count, root index and offset-table position.
constexpr std::size_t kTrailerSize = 32;
constexpr char32_t kReplacement = 0xFFFD;

// Folds `size` bytes, most significant first; every caller passes at most 8, so no bit is shifted
// out. For example, bytes 01 02 give 0x0102.
std::uint64_t ReadBigEndian(const unsigned char* bytes, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Writes only the low `size` bytes of value, so callers pick a size from BytesFor or a fixed 8
// that holds the whole value.
void AppendBigEndian(std::string& out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = size; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One code point becomes 1 to 4 bytes by range; for example, U+00E9 gives C0|3 = C3, then 80|29 =
// A9. Callers pass only values below U+110000 and have already replaced surrogates.
void AppendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code points of a UTF-8 string; a byte that does not start a well-formed sequence
// becomes U+FFFD.
std::vector<char32_t> DecodeUTF8(std::string_view text) {
  std::vector<char32_t> out;
  // A code point takes at least one byte, so the text's size is the most the result can hold.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = s[i];
    // The lead byte fixes the length. C0 and C1, bare continuation bytes and F5 and above get 0
    // and are replaced.
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5 ? 4
                                                       : 0;
    // Keeps the payload bits of the lead; for length 0 the value is never used.
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    // A sequence cut off by the end of the text fails here, before any continuation byte past n is
    // read.
    bool good = length != 0 && i + length <= n;
    // Stops at the first byte that is not 10xxxxxx; bits folded in before that are discarded with
    // the sequence.
    for (std::size_t k = 1; good && k < length; ++k) {
      good = (s[i + k] & 0xC0) == 0x80;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (good && ((length == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) ||
                 (length == 4 && (c < 0x10000 || c > 0x10FFFF)))) {
      good = false;
    }
    // On failure only the lead byte is skipped, so a valid byte after it is still decoded: E2 41
    // at the end of a text gives U+FFFD, then 'A'.
    if (good) {
      out.push_back(c);
      i += length;
    } else {
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

// Parses one list held in `data`, which must outlive the Reader. read() fills the trailer fields
// that object() and fits() rely on, so it is the only way in.
class Reader {
 public:
  Reader(std::string_view data, int maxDepth)
      : bytes_(reinterpret_cast<const unsigned char*>(data.data())),
        size_(data.size()),
        maxDepth_(maxDepth),
        // Each value but the root costs its holder at least one reference byte, so a list that
        // unfolds to more values than it has bytes shares containers to blow itself up.
        budget_(data.size()) {}

  std::optional<PropertyList> read() {
    // For example, a 39-byte input is refused at once, as no header and trailer fit in it.
    if (size_ < kHeaderSize + kTrailerSize) return std::nullopt;
    const unsigned char* trailer = bytes_ + size_ - kTrailerSize;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objects_ = ReadBigEndian(trailer + 8, 8);
    const std::uint64_t top = ReadBigEndian(trailer + 16, 8);
    tableOffset_ = ReadBigEndian(trailer + 24, 8);
    // Every object and the offset table must end before the trailer; fits() bounds each read by
    // this.
    objectsEnd_ = size_ - kTrailerSize;
    // Widths outside 1 to 8 would overrun ReadBigEndian's 64-bit value.
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
    if (tableOffset_ < kHeaderSize || !fits(tableOffset_, objects_, offsetSize_)) {
      return std::nullopt;
    }
    // Refusing a root index outside the table here means the first object() call reads a table
    // entry that fits() has already bounded.
    if (top >= objects_) return std::nullopt;
    return object(top, 0);
  }

 private:
  // Whether `count` items of `unit` bytes from `start` lie before the trailer.
  bool fits(std::uint64_t start, std::uint64_t count, std::uint64_t unit) const {
    // Divides rather than multiplying count by unit, so a huge count taken from the file cannot
    // overflow. The first test keeps the subtraction from wrapping. For example, with 10 bytes
    // left, 3 items of 4 bytes fail because 3 > 10/4 = 2.
    return start <= objectsEnd_ && count <= (objectsEnd_ - start) / unit;
  }

  // The length of a data, string or container object and where its contents start.
  bool count(std::uint64_t offset, unsigned low, std::uint64_t& length, std::uint64_t& start) {
    // A low nibble below 15 is the length itself. At 15, an integer object follows whose marker
    // must be of type 1 with a width of 1, 2, 4 or 8 bytes. For example, 5F then 10 20 gives 32
    // single-byte characters starting three bytes after the 5F.
    if (low != 0xF) {
      length = low;
      start = offset + 1;
      return true;
    }
    if (!fits(offset + 1, 1, 1)) return false;
    const unsigned marker = bytes_[offset + 1];
    if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return false;
    const std::uint64_t width = std::uint64_t{1} << (marker & 0xF);
    if (!fits(offset + 2, 1, width)) return false;
    length = ReadBigEndian(bytes_ + offset + 2, width);
    start = offset + 2 + width;
    return true;
  }

  std::optional<PropertyList> object(std::uint64_t ref, int depth) {
    // ref comes from the file, so an index past the count is refused before the offset table is
    // read. Every visit spends budget, a shared object's included.
    if (ref >= objects_ || depth > maxDepth_ || budget_ == 0) return std::nullopt;
    --budget_;
    const std::uint64_t offset =
        ReadBigEndian(bytes_ + tableOffset_ + ref * offsetSize_, offsetSize_);
    // An offset into the header or trailer is refused, so the marker byte read next lies in the
    // object area. Each later byte is checked with fits().
    if (offset < kHeaderSize || offset >= objectsEnd_) return std::nullopt;
    const unsigned marker = bytes_[offset];
    const unsigned low = marker & 0xF;
    const unsigned char* body = bytes_ + offset + 1;
    switch (marker >> 4) {
      case 0x0:
        // Of the single-byte markers only 08 (false) and 09 (true) give a value; anything else
        // makes the whole list unreadable.
        if (low == 0x8 || low == 0x9) return PropertyList(NSNumber::numberWithBool(low == 0x9));
        return std::nullopt;
      case 0x1:
        return integer(offset, low);
      case 0x2: {
        // A 4-byte real is widened to double, so every real comes back as a double.
        if (low == 2 && fits(offset + 1, 1, 4)) {
          return PropertyList(NSNumber::numberWithDouble(
              std::bit_cast<float>(static_cast<std::uint32_t>(ReadBigEndian(body, 4)))));
        }
        if (low == 3 && fits(offset + 1, 1, 8)) {
          return PropertyList(
              NSNumber::numberWithDouble(std::bit_cast<double>(ReadBigEndian(body, 8))));
        }
        return std::nullopt;
      }
      case 0x3:
        // The 8-byte double is kept bit for bit, so the date keeps its full precision.
        if (low != 3 || !fits(offset + 1, 1, 8)) return std::nullopt;
        return PropertyList(NSDate::dateWithTimeIntervalSinceReferenceDate(
            std::bit_cast<double>(ReadBigEndian(body, 8))));
      case 0x4:
      case 0x5:
      case 0x6: {
        std::uint64_t length = 0;
        std::uint64_t start = 0;
        // Type 6 counts UTF-16 units, so the byte extent checked is twice the count.
        const std::uint64_t unit = (marker >> 4) == 0x6 ? 2 : 1;
        if (!count(offset, low, length, start) || !fits(start, length, unit)) return std::nullopt;
        const auto* chars = reinterpret_cast<const char*>(bytes_ + start);
        // The explicit length keeps zero bytes inside the data.
        if ((marker >> 4) == 0x4) return PropertyList(NSData(std::string(chars, length)));
        if ((marker >> 4) == 0x5) return PropertyList(Latin1(bytes_ + start, length));
        return PropertyList(UTF16(bytes_ + start, length));
      }
      case 0xA:
      case 0xD:
        return container(offset, marker >> 4 == 0xD, low, depth);
      default:  // uids, sets, ordered sets, fill bytes: nothing a domain holds
        return std::nullopt;
    }
  }

  std::optional<PropertyList> integer(std::uint64_t offset, unsigned low) {
    // Widths are 1, 2, 4, 8 or 16 bytes (low 0 to 4). Below 8 bytes the value is read as unsigned,
    // so a 1-byte FF gives 255, not -1; 8 bytes keep the two's-complement sign.
    if (low > 4) return std::nullopt;
    const std::uint64_t width = std::uint64_t{1} << low;
    if (!fits(offset + 1, 1, width)) return std::nullopt;
    const unsigned char* body = bytes_ + offset + 1;
    if (width < 8) {
      return PropertyList(
          NSNumber::numberWithInteger(static_cast<std::int64_t>(ReadBigEndian(body, width))));
    }
    if (width == 8) {
      return PropertyList(
          NSNumber::numberWithInteger(static_cast<std::int64_t>(ReadBigEndian(body, 8))));
    }
    // Sixteen bytes: the sign-extended or zero-extended form of a 64-bit value.
    const std::uint64_t high = ReadBigEndian(body, 8);
    const std::uint64_t value = ReadBigEndian(body + 8, 8);
    // For example, a high word of 0 with a low word of all ones gives the unsigned 2^64-1. A high
    // word of all ones with the low word's top bit set gives a negative value. Any other high word
    // does not fit 64 bits, so the list is refused.
    if (high == 0) return PropertyList(NSNumber::numberWithUnsignedInteger(value));
    if (high == ~std::uint64_t{0} && (value >> 63) != 0) {
      return PropertyList(NSNumber::numberWithInteger(static_cast<std::int64_t>(value)));
    }
    return std::nullopt;
  }

  std::optional<PropertyList> container(std::uint64_t offset, bool isDictionary, unsigned low,
                                        int depth) {
    std::uint64_t length = 0;
    std::uint64_t start = 0;
    // A dictionary lists all its key references, then all its value references, so it needs twice
    // the count of reference slots.
    if (!count(offset, low, length, start)) return std::nullopt;
    if (!fits(start, length, isDictionary ? 2 * refSize_ : refSize_)) return std::nullopt;
    auto refAt = [&](std::uint64_t i) {
      return ReadBigEndian(bytes_ + start + i * refSize_, refSize_);
    };
    if (!isDictionary) {
      NSArray array;
      // length has passed fits(), so the reservation is bounded by the size of the data.
      array.reserve(length);
      for (std::uint64_t i = 0; i < length; ++i) {
        std::optional<PropertyList> item = object(refAt(i), depth + 1);
        if (!item) return std::nullopt;
        array.push_back(std::move(*item));
      }
      return PropertyList(std::move(array));
    }
    NSDictionary dictionary;
    for (std::uint64_t i = 0; i < length; ++i) {
      std::optional<PropertyList> key = object(refAt(i), depth + 1);
      // A key that is not a string makes the whole list unreadable, not just that entry.
      if (!key || !key->string()) return std::nullopt;
      std::optional<PropertyList> item = object(refAt(length + i), depth + 1);
      if (!item) return std::nullopt;
      dictionary.setObject(std::move(*item), *key->string());
    }
    return PropertyList(std::move(dictionary));
  }

  // Single-byte strings: ASCII as written, any byte above it taken as Latin-1.
  static NSString Latin1(const unsigned char* chars, std::uint64_t length) {
    NSString out;
    out.reserve(length);
    for (std::uint64_t i = 0; i < length; ++i) AppendUTF8(out, chars[i]);
    return out;
  }

  // Big-endian UTF-16; an unpaired surrogate becomes U+FFFD.
  static NSString UTF16(const unsigned char* units, std::uint64_t length) {
    NSString out;
    out.reserve(length);
    for (std::uint64_t i = 0; i < length; ++i) {
      const char32_t unit = static_cast<char32_t>(ReadBigEndian(units + 2 * i, 2));
      // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000
      // + (0x3D << 10) + 0x200 = U+1F600.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
        const char32_t next = static_cast<char32_t>(ReadBigEndian(units + 2 * (i + 1), 2));
        if (next >= 0xDC00 && next < 0xE000) {
          AppendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          ++i;
          continue;
        }
      }
      // A lone high surrogate, or a low surrogate with no high one before it, ends up here as
      // U+FFFD.
      AppendUTF8(out, unit >= 0xD800 && unit < 0xE000 ? kReplacement : unit);
    }
    return out;
  }

  const unsigned char* bytes_;
  std::uint64_t size_;
  int maxDepth_;
  std::uint64_t budget_;
  std::uint64_t offsetSize_ = 0;
  std::uint64_t refSize_ = 0;
  std::uint64_t objects_ = 0;
  std::uint64_t tableOffset_ = 0;
  std::uint64_t objectsEnd_ = 0;
};

// For example, 70000 needs 3 bytes and is rounded up to 4; 0 still takes 1 byte.
std::size_t BytesFor(std::uint64_t value) {
  std::size_t bytes = 1;
  while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  // Offsets and references are 1, 2, 4 or 8 bytes wide.
  return bytes <= 2 ? bytes : bytes <= 4 ? 4 : 8;
}

// Used for one write() only, as next_ and objects_ are never reset.
class Writer {
 public:
  std::string write(const PropertyList& root) {
    // No object is shared: each key and each repeated value is written again, so the count is
    // exact before any encoding.
    const std::uint64_t total = countObjects(root);
    // References index objects 0 to total-1, so the largest index sets their width: 300 objects
    // need 2-byte references.
    refSize_ = BytesFor(total == 0 ? 0 : total - 1);
    objects_.resize(total);
    encode(root);

    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const std::string& object : objects_) {
      offsets.push_back(out.size());
      out += object;
    }
    const std::uint64_t tableOffset = out.size();
    // Offsets grow along the output, so the last one is the largest and sets the table's width.
    const std::size_t offsetSize = BytesFor(offsets.empty() ? 0 : offsets.back());
    for (std::uint64_t offset : offsets) AppendBigEndian(out, offset, offsetSize);
    // These six bytes open the 32-byte trailer, so the widths land at bytes 6 and 7 where the
    // Reader looks for them.
    out.append(6, '\0');
    out.push_back(static_cast<char>(offsetSize));
    out.push_back(static_cast<char>(refSize_));
    AppendBigEndian(out, objects_.size(), 8);
    AppendBigEndian(out, 0, 8);  // the root is the first object
    AppendBigEndian(out, tableOffset, 8);
    return out;
  }

 private:
  static std::uint64_t countObjects(const PropertyList& value) {
    std::uint64_t total = 1;
    if (const NSArray* array = value.array()) {
      for (const PropertyList& item : *array) total += countObjects(item);
    } else if (const NSDictionary* dictionary = value.dictionary()) {
      for (const auto& [key, item] : *dictionary) total += 1 + countObjects(item);
    }
    return total;
  }

  // A length of 15 or more goes in a following integer object, as count() expects; for example, 20
  // ASCII characters give 5F 10 14.
  static void appendMarkerAndCount(std::string& out, unsigned type, std::uint64_t length) {
    if (length < 0xF) {
      out.push_back(static_cast<char>((type << 4) | length));
      return;
    }
    out.push_back(static_cast<char>((type << 4) | 0xF));
    appendInteger(out, length);
  }

  static void appendInteger(std::string& out, std::uint64_t value) {
    const std::size_t width = BytesFor(value);
    // countr_zero turns a width of 1, 2, 4 or 8 into the exponent 0 to 3 that the low nibble
    // holds.
    out.push_back(static_cast<char>(0x10 | std::countr_zero(width)));
    AppendBigEndian(out, value, width);
  }

  static void appendString(std::string& out, const NSString& text) {
    // Only pure ASCII is stored as single bytes, since the Reader takes single bytes as Latin-1
    // and would misread UTF-8. Size-based copying also keeps any U+0000.
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      appendMarkerAndCount(out, 0x5, text.size());
      out += text;
      return;
    }
    std::vector<char16_t> units;
    // Bad UTF-8 bytes arrive as U+FFFD. A code point above U+FFFF splits into a surrogate pair, as
    // U+1F600 into D83D DE00.
    for (char32_t c : DecodeUTF8(text)) {
      if (c >= 0x10000) {
        units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(c));
      }
    }
    appendMarkerAndCount(out, 0x6, units.size());
    for (char16_t unit : units) AppendBigEndian(out, unit, 2);
  }

  // Encodes the value as the next object, its contents after it; answers its index.
  std::uint64_t encode(const PropertyList& value) {
    // The index is taken before the children are encoded, so a container precedes its contents and
    // the root gets 0, the index the trailer names.
    const std::uint64_t index = next_++;
    std::string out;
    if (const NSString* text = value.string()) {
      appendString(out, *text);
    } else if (const NSNumber* number = value.number()) {
      switch (number->kind()) {
        case NSNumber::Kind::Boolean:
          out.push_back(number->boolValue() ? '\x09' : '\x08');
          break;
        case NSNumber::Kind::Integer:
          // A non-negative value takes the smallest width, which the Reader reads as unsigned. A
          // negative one always takes 8 bytes, which the Reader reads back as signed.
          if (number->integerValue() >= 0) {
            appendInteger(out, static_cast<std::uint64_t>(number->integerValue()));
          } else {
            out.push_back('\x13');
            AppendBigEndian(out, static_cast<std::uint64_t>(number->integerValue()), 8);
          }
          break;
        case NSNumber::Kind::UnsignedInteger:
          // The 16-byte form with a zero high word keeps an unsigned value unsigned when read
          // back, even above the int64 range.
          out.push_back('\x14');
          AppendBigEndian(out, 0, 8);
          AppendBigEndian(out, number->unsignedIntegerValue(), 8);
          break;
        case NSNumber::Kind::Real:
          // Every real is written as an 8-byte double, whatever width it was read with.
          out.push_back('\x23');
          AppendBigEndian(out, std::bit_cast<std::uint64_t>(number->doubleValue()), 8);
          break;
      }
    } else if (const NSDate* date = value.date()) {
      out.push_back('\x33');
      AppendBigEndian(out, std::bit_cast<std::uint64_t>(date->timeIntervalSinceReferenceDate()), 8);
    } else if (const NSData* data = value.data()) {
      appendMarkerAndCount(out, 0x4, data->length());
      out += data->bytes();
    } else if (const NSArray* array = value.array()) {
      std::vector<std::uint64_t> refs;
      refs.reserve(array->size());
      for (const PropertyList& item : *array) refs.push_back(encode(item));
      appendMarkerAndCount(out, 0xA, refs.size());
      for (std::uint64_t ref : refs) AppendBigEndian(out, ref, refSize_);
    } else if (const NSDictionary* dictionary = value.dictionary()) {
      std::vector<std::uint64_t> keys;
      std::vector<std::uint64_t> values;
      for (const auto& [key, item] : *dictionary) {
        // Each key is encoded as its own string object, just before its value.
        keys.push_back(encode(PropertyList(key)));
        values.push_back(encode(item));
      }
      appendMarkerAndCount(out, 0xD, keys.size());
      for (std::uint64_t ref : keys) AppendBigEndian(out, ref, refSize_);
      for (std::uint64_t ref : values) AppendBigEndian(out, ref, refSize_);
    }
    // objects_ was sized up front, so this slot exists even though the children were stored first.
    objects_[index] = std::move(out);
    return index;
  }

  std::vector<std::string> objects_;
  std::uint64_t next_ = 0;
  std::size_t refSize_ = 1;
};

}  // namespace

bool IsBinaryPropertyList(std::string_view data) {
  // A buffer shorter than the header is refused, even if it matches the magic so far.
  return data.size() >= kHeaderSize && data.starts_with(kMagic);
}

std::optional<PropertyList> ReadBinaryPropertyList(std::string_view data, int maxDepth) {
  // Refuses wrong magic before the Reader touches the trailer.
  if (!IsBinaryPropertyList(data)) return std::nullopt;
  return Reader(data, maxDepth).read();
}

std::string WriteBinaryPropertyList(const PropertyList& value) {
  // A new Writer each call, as its counters only grow.
  return Writer().write(value);
}

}  // namespace tandrel::plist
