/*
 * Lays out a record as fields packed one after another in the declaration's buffer, and turns
 * records into key values. Each Field claims its bytes through addField as it is constructed, so
 * the order of construction is the record layout. A Key is built after its fields, because it sums
 * their lengths, and keyvalue::build later reads them at their offsets.
 */
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "data/key_value.h"
#include "data/file_declaration.h"

// Fields and keys of a declaration, and the values they read and write in the
// record buffer.

namespace kostra {
namespace {

template <typename T>
T loadLE(const uint8_t* p) {
  T v;
  // Copied rather than read through a cast pointer, since packed fields may start at any offset,
  // such as a double after a 3-byte string.
  std::memcpy(&v, p, sizeof v);
  static_assert(std::endian::native == std::endian::little, "the record layout is little-endian");
  return v;
}

template <typename T>
void storeLE(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

constexpr std::array<uint8_t, 256> upperTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 'A');
  // c-cedilla, u-umlaut, e-acute, a-umlaut, a-ring, ae, o-umlaut, n-tilde
  constexpr uint8_t pairs[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                  {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  // Bytes not listed here keep their own value. Changing a pair changes the key values of records
  // already stored, so key files with folded keys would no longer match them.
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}
constexpr std::array<uint8_t, 256> kUpper = upperTable();

}  // namespace

Field::Field(FileDeclaration& file, const char* name, FieldType type, int length)
    : file_(file), name_(name), type_(type), offset_(0), length_(length), number_(0) {
  // Must come before the fill below: it checks the length and gives the offset that bytes() uses.
  offset_ = file.addField(this, length);
  number_ = static_cast<int>(file.fields().size());
  if (type == FieldType::String) std::memset(bytes(), ' ', static_cast<size_t>(length));
  else std::memset(bytes(), 0, static_cast<size_t>(length));
}

uint8_t* Field::bytes() const { return file_.buffer_.data() + offset_; }

void StringField::setText(std::string_view t) {
  size_t n = static_cast<size_t>(length());
  // Longer text is cut without an error and shorter text is padded: in a field of 5, "ABCDEFG"
  // gives "ABCDE" and "AB" gives "AB" and three spaces.
  size_t k = std::min(n, t.size());
  std::memcpy(bytes(), t.data(), k);
  std::memset(bytes() + k, ' ', n - k);
}

double RealField::number() const { return loadLE<double>(bytes()); }
void RealField::setNumber(double v) { storeLE(bytes(), v); }

int16_t ShortField::get() const { return loadLE<int16_t>(bytes()); }
void ShortField::setNumber(double v) { storeLE(bytes(), toShort(v)); }

FileDeclaration::FileDeclaration(const char* fileName, const char* messageName, const char* prefix, int recordLength)
    : fileName_(fileName),
      messageName_(messageName),
      prefix_(prefix),
      recordLength_(recordLength),
      buffer_(static_cast<size_t>(recordLength), 0) {}

int FileDeclaration::addField(Field* f, int length) {
  // Checked before anything is recorded. With a record length of 10, fields of 4 and 5 get offsets
  // 0 and 4, and a further one of 2 would reach 11 and throws.
  if (length <= 0 || declaredLength_ + length > recordLength_)
    throw std::logic_error(fileName_ + ": the fields do not fit the record length");
  fields_.push_back(f);
  int offset = declaredLength_;
  declaredLength_ += length;
  return offset;
}

int FileDeclaration::addKey(Key* k) {
  keys_.push_back(k);
  // Numbers start at 1 in order of declaration. Key file names are made from them, so reordering
  // keys changes which file belongs to which key.
  return static_cast<int>(keys_.size());
}

Key::Key(FileDeclaration& file, const char* name, std::initializer_list<const Field*> components, uint8_t flags)
    : file_(file), name_(name), components_(components), flags_(flags), length_(0), number_(0) {
  for (const Field* f : components_) {
    if (&f->declaration() != &file) throw std::logic_error(name_ + ": a component of another file");
    length_ += f->length();
  }
  if (components_.empty() || length_ > 255) throw std::logic_error(name_ + ": no components or too long");
  // Registered last, so a key refused above never gets into the declaration.
  number_ = file.addKey(this);
}

std::string Key::valueOf(const uint8_t* record) const {
  std::string v(static_cast<size_t>(length_), '\0');
  keyvalue::build(*this, record, reinterpret_cast<uint8_t*>(v.data()));
  return v;
}

namespace keyvalue {

uint8_t upper(uint8_t c) { return kUpper[c]; }

// Needs key.length() bytes at out, and record must point at the first field, past any slot prefix.
void build(const Key& key, const uint8_t* record, uint8_t* out) {
  const bool fold = (key.flags() & UpperCase) != 0;
  for (const Field* f : key.components()) {
    const uint8_t* src = record + f->offset();
    const size_t n = static_cast<size_t>(f->length());
    switch (f->type()) {
      case FieldType::String:
        if (fold)
          for (size_t i = 0; i < n; ++i) out[i] = kUpper[src[i]];
        else
          std::memcpy(out, src, n);
        break;
      case FieldType::Short: {
        // High byte first with the sign bit inverted: negative numbers sort first.
        uint16_t u = static_cast<uint16_t>(loadLE<uint16_t>(src) ^ 0x8000u);
        out[0] = static_cast<uint8_t>(u >> 8);
        out[1] = static_cast<uint8_t>(u & 0xFF);
        break;
      }
      case FieldType::Real: {
        // The usual order-keeping form of a double: sign bit inverted for
        // positive numbers, every bit inverted for negative ones, high byte first.
        uint64_t u = loadLE<uint64_t>(src);
        // 1.0 starts with BFF0, -1.0 with 400F and -2.0 with 3FFF, which sorts them rightly. 0.0
        // and -0.0 get different key values although they compare equal as numbers.
        u = (u >> 63) != 0 ? ~u : u | (uint64_t{1} << 63);
        for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(u >> (56 - 8 * i));
        break;
      }
    }
    out += n;
  }
}

}  // namespace keyvalue
}  // namespace kostra
