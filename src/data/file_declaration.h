#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "data/value.h"

// What a data file is: its names, its record length, its fields and keys in
// declaration order (declared once, in records.h), and the record buffer its
// fields read and write. DataFile (keyed_file.h) is what a file does with it;
// the on-disk formats, the key files, the journal and the storage engines
// need only this.

namespace kostra {

enum class FieldType : uint8_t { Real = 2, String = 3, Short = 6 };

class DataFile;
class FileDeclaration;

// A field of a record buffer. Fields register with their file in declaration
// order; each takes its offset from the fields declared before it.
class Field {
 public:
  Field(const Field&) = delete;
  const std::string& name() const { return name_; }  // "BDM:MASTER"
  FieldType type() const { return type_; }
  int offset() const { return offset_; }
  int length() const { return length_; }
  int number() const { return number_; }  // 1-based, in declaration order
  const FileDeclaration& declaration() const { return file_; }
  // The data file the field is declared in (keyed_file.h).
  DataFile& file() const;

 protected:
  Field(FileDeclaration& file, const char* name, FieldType type, int length);
  uint8_t* bytes() const;

 private:
  FileDeclaration& file_;
  std::string name_;
  FieldType type_;
  int offset_;
  int length_;
  int number_;
};

class StringField : public StringValue, public Field {
 public:
  StringField(FileDeclaration& file, const char* name, int n) : Field(file, name, FieldType::String, n) {}
  StringField& operator=(const StringField& o) { setText(o.text()); return *this; }
  StringField& operator=(const StringValue& o) { setText(o.text()); return *this; }
  StringField& operator=(std::string_view t) { setText(t); return *this; }
  int size() const override { return length(); }
  // The value read as a number (Field::number(), the field's number, through a Field&).
  double number() const override { return StringValue::number(); }
  std::string text() const override { return std::string(reinterpret_cast<const char*>(bytes()), static_cast<size_t>(length())); }
  void setText(std::string_view t) override;
};

class RealField : public RealValue, public Field {
 public:
  RealField(FileDeclaration& file, const char* name) : Field(file, name, FieldType::Real, 8) {}
  RealField& operator=(const RealField& o) { setNumber(o.number()); return *this; }
  RealField& operator=(double v) { setNumber(v); return *this; }
  double number() const override;
  void setNumber(double v) override;
};

class ShortField : public ShortValue, public Field {
 public:
  ShortField(FileDeclaration& file, const char* name) : Field(file, name, FieldType::Short, 2) {}
  ShortField& operator=(const ShortField& o) { setNumber(o.get()); return *this; }
  ShortField& operator=(int v) { setNumber(v); return *this; }
  // The value (Field::number(), the field's number, through a Field&).
  double number() const override { return get(); }
  int16_t get() const override;
  void setNumber(double v) override;
};

// Key flags as stored in the key descriptor.
enum KeyFlag : uint8_t { Duplicates = 0x10, UpperCase = 0x20 };

// A key: its components in order, and its flags. A key value is built so that
// comparing it byte by byte gives the key order (strings upper-cased under
// UpperCase, a SHORT high byte first with its sign bit inverted); equal key
// values order by record number.
class Key {
 public:
  Key(FileDeclaration& file, const char* name, std::initializer_list<const Field*> components, uint8_t flags);
  Key(const Key&) = delete;
  const std::string& name() const { return name_; }  // "EST:ESTKY"
  uint8_t flags() const { return flags_; }
  bool unique() const { return (flags_ & Duplicates) == 0; }
  int length() const { return length_; }  // sum of the component lengths
  int number() const { return number_; }  // 1-based: the k of the key file ".Kkk"
  const std::vector<const Field*>& components() const { return components_; }
  const FileDeclaration& declaration() const { return file_; }
  // The data file the key is declared in (keyed_file.h).
  DataFile& file() const;
  // The key value of a record image.
  std::string valueOf(const uint8_t* record) const;

 private:
  FileDeclaration& file_;
  std::string name_;
  std::vector<const Field*> components_;
  uint8_t flags_;
  int length_;
  int number_;
};

// A data file's declaration: the file's names and record length, with the
// fields and keys that register with it as they are constructed, and the one
// record buffer they read and write. Only DataFile is one.
class FileDeclaration {
 public:
  FileDeclaration(const FileDeclaration&) = delete;
  FileDeclaration& operator=(const FileDeclaration&) = delete;

  const std::string& fileName() const { return fileName_; }        // "BDMASTER.DAT"
  const std::string& messageName() const { return messageName_; }  // "BDMASTER"
  const std::string& prefix() const { return prefix_; }            // "BDM"
  int recordLength() const { return recordLength_; }               // 47
  const std::vector<Field*>& fields() const { return fields_; }
  const std::vector<Key*>& keys() const { return keys_; }

  // The record buffer.
  uint8_t* record() { return buffer_.data(); }
  const uint8_t* record() const { return buffer_.data(); }

 private:
  friend class DataFile;
  friend class Field;
  friend class Key;
  FileDeclaration(const char* fileName, const char* messageName, const char* prefix, int recordLength);
  ~FileDeclaration() = default;
  int addField(Field* f, int length);
  int addKey(Key* k);

  std::string fileName_, messageName_, prefix_;
  int recordLength_;
  int declaredLength_ = 0;  // the sum of the fields' lengths so far
  std::vector<Field*> fields_;
  std::vector<Key*> keys_;
  std::vector<uint8_t> buffer_;
};

}  // namespace kostra
