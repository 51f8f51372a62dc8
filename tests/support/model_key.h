#pragma once
// Key values worked out by the tests themselves, from a record's fields and
// the order the keys are to give, never from the layer's Key::valueOf: the
// model tests of the folder and of the database expect this order, so a
// fault in the layer's key bytes shows as a wrong order rather than being
// copied into the expectation.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "data/records.h"

namespace kostra::testing {

// The capital of a byte of the PC character set: a to z, and the eight
// accented letters that have a capital in the set.
inline uint8_t pcCapital(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  switch (c) {
    case 0x81: return 0x9A;  // u umlaut
    case 0x82: return 0x90;  // e acute
    case 0x84: return 0x8E;  // a umlaut
    case 0x86: return 0x8F;  // a ring
    case 0x87: return 0x80;  // c cedilla
    case 0x91: return 0x92;  // ae
    case 0x94: return 0x99;  // o umlaut
    case 0xA4: return 0xA5;  // n tilde
    default: return c;
  }
}

// A record's value of `key` as bytes that compare in the key's order: each
// component in turn, a string byte by byte (in capitals when the key folds
// case), a SHORT as its distance from -32768, high byte first, so that -1
// comes before 0 and 0 before 1.
inline std::string modelKeyValue(const Key& key, const uint8_t* record) {
  const bool fold = (key.flags() & UpperCase) != 0;
  std::string v;
  for (const Field* c : key.components()) {
    const uint8_t* p = record + c->offset();
    switch (c->type()) {
      case FieldType::String:
        for (int i = 0; i < c->length(); ++i) v += static_cast<char>(fold ? pcCapital(p[i]) : p[i]);
        break;
      case FieldType::Short: {
        int16_t s;
        std::memcpy(&s, p, 2);
        const auto fromLowest = static_cast<uint16_t>(static_cast<int32_t>(s) + 32768);
        v += static_cast<char>(fromLowest / 256);
        v += static_cast<char>(fromLowest % 256);
        break;
      }
      case FieldType::Real:
        throw std::logic_error(key.name() + ": the model orders no REAL key component");
    }
  }
  return v;
}

}  // namespace kostra::testing
