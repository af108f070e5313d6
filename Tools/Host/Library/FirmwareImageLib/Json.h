// JSON output of the host tools (--json): a writer that puts the commas,
// quotes and escapes where RFC 8259 wants them, so that a tool only says
// what it lists. Output is compact, one document, ending in a newline.
#ifndef FIRMWARE_IMAGE_JSON_H_
#define FIRMWARE_IMAGE_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FirmwareImage {

class JsonWriter {
public:
  JsonWriter &BeginObject ();
  JsonWriter &EndObject ();
  JsonWriter &BeginArray ();
  JsonWriter &EndArray ();
  // The name of the next member of the object being written.
  JsonWriter &Key (std::string_view Name);
  JsonWriter &String (std::string_view Text);
  JsonWriter &Number (uint64_t Value);
  JsonWriter &Bool (bool Value);
  JsonWriter &Null ();

  // Key, then the value.
  JsonWriter &Member (std::string_view Name, std::string_view Text) { return Key (Name).String (Text); }
  JsonWriter &Member (std::string_view Name, const char *Text) { return Key (Name).String (Text); }
  JsonWriter &Member (std::string_view Name, uint64_t Value) { return Key (Name).Number (Value); }
  JsonWriter &Member (std::string_view Name, bool Value) { return Key (Name).Bool (Value); }

  // The document, once every object and array is closed.
  std::string Text () const { return mText + "\n"; }

private:
  void Separate ();

  std::string       mText;
  std::vector<bool> mFirst;  // per open container: nothing written in it yet
  bool              mAfterKey = false;
};

}  // namespace FirmwareImage

#endif  // FIRMWARE_IMAGE_JSON_H_
