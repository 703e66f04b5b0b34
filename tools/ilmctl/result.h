/* What an operation answered, as ordered fields, printed either readable
 * ("Name: value" lines) or as JSON. */
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ilmctl {

struct Value;
using Object = std::vector<std::pair<std::string, Value>>;

struct Value {
  enum class Kind { Number, Boolean, Text, Record, List } kind = Kind::Number;
  long long number = 0;
  bool boolean = false;
  std::string text;
  Object record;
  std::vector<Object> list;

  static Value of_number (long long n);
  static Value of_boolean (bool b);
  static Value of_text (const char *t);  // NULL prints as null / (none)
  static Value of_record (Object o);
  static Value of_list (std::vector<Object> l);
  bool is_null = false;
};

std::string to_json (const Object &object);
std::string to_text (const Object &object);

}  // namespace ilmctl
