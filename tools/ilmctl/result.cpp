/* Printing an operation's answer. */
#include "result.h"

#include <cstdio>

namespace ilmctl {

// Builds Values and prints them as JSON or as indented text. Each of_ function sets kind along
// with the fields that belong to it, and the printers switch on kind and read only those. Values
// nest, so to_json and json_value call each other, and append_text calls itself with a deeper
// indent. Fields print in the order they were added.
Value
Value::of_number (long long n)
{
  Value v;
  v.kind = Kind::Number;
  v.number = n;
  return v;
}

Value
Value::of_boolean (bool b)
{
  Value v;
  v.kind = Kind::Boolean;
  v.boolean = b;
  return v;
}

Value
Value::of_text (const char *t)
{
  Value v;
  v.kind = Kind::Text;
  // Keeps a missing text apart from an empty one: the first prints as null, the second as "".
  v.is_null = t == nullptr;
  v.text = t ? t : "";
  return v;
}

Value
Value::of_record (Object o)
{
  Value v;
  v.kind = Kind::Record;
  v.record = std::move (o);
  return v;
}

Value
Value::of_list (std::vector<Object> l)
{
  Value v;
  v.kind = Kind::List;
  v.list = std::move (l);
  return v;
}

namespace {

std::string
json_string (const std::string &text)
{
  std::string out = "\"";
  // Unsigned, because a UTF-8 byte such as 0xC3 would be negative as a signed char and be escaped
  // as a control character.
  for (unsigned char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      // JSON allows no raw control characters in strings. Byte 0x01 becomes a six-character
      // escape, which fits the buffer with its terminating NUL.
      if (c < 0x20) {
        char escaped[8];
        snprintf (escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      } else {
        out += static_cast<char> (c);
      }
    }
  }
  return out + "\"";
}

std::string
json_value (const Value &value)
{
  switch (value.kind) {
  case Value::Kind::Number:
    return std::to_string (value.number);
  case Value::Kind::Boolean:
    return value.boolean ? "true" : "false";
  case Value::Kind::Text:
    return value.is_null ? "null" : json_string (value.text);
  case Value::Kind::Record:
    return to_json (value.record);
  case Value::Kind::List: {
    std::string out = "[";
    for (size_t i = 0; i < value.list.size (); i++)
      out += (i ? ", " : "") + to_json (value.list[i]);
    return out + "]";
  }
  }
  return "null";
}

void
append_text (std::string &out, const Object &object, const std::string &indent)
{
  for (const auto &[name, value] : object) {
    switch (value.kind) {
    case Value::Kind::Number:
      out += indent + name + ": " + std::to_string (value.number) + "\n";
      break;
    case Value::Kind::Boolean:
      out += indent + name + ": " + (value.boolean ? "true" : "false") + "\n";
      break;
    case Value::Kind::Text:
      out += indent + name + ": " + (value.is_null ? "(none)" : value.text) + "\n";
      break;
    case Value::Kind::Record:
      out += indent + name + ":\n";
      append_text (out, value.record, indent + "  ");
      break;
    case Value::Kind::List:
      if (value.list.empty ())
        out += indent + name + ": (none)\n";
      for (size_t i = 0; i < value.list.size (); i++) {
        // Counts from 1, so two lights print as "Lights 1:" and "Lights 2:".
        out += indent + name + " " + std::to_string (i + 1) + ":\n";
        append_text (out, value.list[i], indent + "  ");
      }
      break;
    }
  }
}

}  // namespace

std::string
to_json (const Object &object)
{
  std::string out = "{";
  for (size_t i = 0; i < object.size (); i++)
    out += (i ? ", " : "") + json_string (object[i].first) + ": " + json_value (object[i].second);
  return out + "}";
}

std::string
to_text (const Object &object)
{
  // Commands without answer fields leave the Object empty; to_json prints {} for them.
  if (object.empty ())
    return "OK\n";
  std::string out;
  append_text (out, object, "");
  return out;
}

}  // namespace ilmctl
