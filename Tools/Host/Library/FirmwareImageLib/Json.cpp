/*
 * Builds a JSON document by appending to one string, with each call adding a bracket, a key or a
 * value. Values, keys and opening brackets first pass through one separator step, which consults a
 * stack with one flag per open container to decide on a comma. A key suppresses that step for the
 * value after it. Calls must be balanced: a Begin for each End, and a value after each key.
 */
#include "Json.h"

#include <cstdio>

namespace FirmwareImage {

void
JsonWriter::Separate ()
{
  // The comma, if one was due, went before the key, so the value after the colon gets none.
  if (mAfterKey) {
    mAfterKey = false;
    return;
  }

  if (!mFirst.empty ()) {
    if (!mFirst.back ()) {
      mText += ',';
    }

    mFirst.back () = false;
  }
}

JsonWriter &
JsonWriter::BeginObject ()
{
  Separate ();
  mText += '{';
  mFirst.push_back (true);
  return *this;
}

JsonWriter &
JsonWriter::EndObject ()
{
  mText += '}';
  // The enclosing container's flag was already cleared when this object was opened, so its next
  // member gets a comma.
  mFirst.pop_back ();
  return *this;
}

JsonWriter &
JsonWriter::BeginArray ()
{
  Separate ();
  mText += '[';
  mFirst.push_back (true);
  return *this;
}

JsonWriter &
JsonWriter::EndArray ()
{
  mText += ']';
  mFirst.pop_back ();
  return *this;
}

JsonWriter &
JsonWriter::Key (std::string_view Name)
{
  // String runs Separate for the key, so mAfterKey may be set only afterwards.
  String (Name);
  mText += ':';
  mAfterKey = true;
  return *this;
}

JsonWriter &
JsonWriter::String (std::string_view Text)
{
  Separate ();
  mText += '"';
  for (const char Char : Text) {
    const auto Byte = (unsigned char)Char;
    if (Char == '"' || Char == '\\') {
      mText += '\\';
      mText += Char;
    } else if (Byte < 0x20 || Byte >= 0x7F) {
      // The tools' text is ASCII; anything else is escaped, never passed on raw.
      char Escape[8];
      std::snprintf (Escape, sizeof (Escape), "\\u%04X", Byte);
      mText += Escape;
    } else {
      mText += Char;
    }
  }

  mText += '"';
  return *this;
}

JsonWriter &
JsonWriter::Number (uint64_t Value)
{
  Separate ();
  mText += std::to_string (Value);
  return *this;
}

JsonWriter &
JsonWriter::Bool (bool Value)
{
  Separate ();
  mText += Value ? "true" : "false";
  return *this;
}

JsonWriter &
JsonWriter::Null ()
{
  Separate ();
  mText += "null";
  return *this;
}

}  // namespace FirmwareImage
