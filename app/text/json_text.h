#pragma once

// What nlohmann's parser needs done to JSON text beforehand: it refuses the
// whole text for one number beyond the range of a double (1e400), which JSON
// itself allows, and it recurses as deep as the text nests.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gloamer {

// A number of the text, outside its strings, that is beyond the range of a
// double, and the quoted name of the member of the top object that holds it
// (empty when it stands deeper).
struct NumberBeyondRange {
  size_t begin;
  size_t size;
  std::string_view member;
};

// One member of the top object as the text holds it: from its name's opening
// quote to just past its value's last character, and its name with quotes.
struct JsonMemberSpan {
  size_t begin;
  size_t end;
  std::string_view name;
};

// What one walk over a text, outside its strings, finds: how deep its arrays
// and objects nest (the top value counting as one level), every
// NumberBeyondRange, in order, and where the members of a top object stand.
// In text that is no JSON none of it matters: the parse refuses such text
// anyway.
struct JsonTextScan {
  int deepest = 0;
  std::vector<NumberBeyondRange> beyondRange;
  std::vector<JsonMemberSpan> members;
};

JsonTextScan scanJsonText(std::string_view content);

// The content with each number of scan.beyondRange as null, padded with
// blanks to its length, so that every other byte keeps its place for the
// parser's messages. Such a number is never shorter than "null".
std::string withNullsBeyondRange(std::string_view content, const JsonTextScan& scan);

// The names of the top object's members that held a number of
// scan.beyondRange, decoded.
std::set<std::string> membersBeyondRange(const JsonTextScan& scan);

// JSON text without the white space between its tokens, every token as it
// was.
std::string withoutWhiteSpace(std::string_view text);

}  // namespace gloamer
