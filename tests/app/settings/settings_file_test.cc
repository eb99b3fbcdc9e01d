/*
 * Checks how settings text is decoded into named members, read as typed values and encoded back
 * into text. Content goes through decodeSettingsFile, and the resulting members are then read with
 * the typed read functions, changed with set, or encoded again to be compared byte for byte.
 * Failures are part of the contract: SettingsFileError stands for content or values that cannot be
 * a settings file, PreferenceKindError for a member of the wrong kind, and several tests pin the
 * message too. Each test builds its own members, so none depends on another having run.
 */
#include "app/settings/settings_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace gloamer {
namespace {

TEST(SettingsFile, EncodesEachKindInTheFileForm) {
  struct Case {
    SettingsJson value;
    std::string text;
  };
  // The C++ type picks the number's form: the double 52.0 keeps its ".0", while int64_t 52 is
  // written bare, so a later decode sees the same kind again. Byte 0x7f passes through raw because
  // only controls below 0x20 are escaped. The last row shows that spaces go but "z" stays ahead of
  // "a", so members are not sorted.
  const Case cases[] = {
      {52.0, "52.0"},
      {52.52, "52.52"},
      {-0.0, "-0.0"},
      {1e21, "1e+21"},
      {int64_t{52}, "52"},
      {int64_t{-5}, "-5"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {true, "true"},
      {false, "false"},
      // Only the quotation mark, the reverse solidus and controls are escaped.
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\n\t\r\b\f\x01\x1f\x7f", R"("\n\t\r\b\f\u0001\u001f)"
                                 "\x7f\""},
      {"\u00e9\u2028\U0001F305", "\"\u00e9\u2028\U0001F305\""},
      {SettingsJson::object(), "{}"},
      {SettingsJson::array(), "[]"},
      {SettingsJson::parse(R"({ "z" : [1, 2.5, {"x": null}, []], "a" : {} })"),
       R"({"z":[1,2.5,{"x":null},[]],"a":{}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeSettingsValue(c.value), c.text) << c.value.dump();
  }
}

TEST(SettingsFile, RefusesWhatJsonCannotHold) {
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SettingsMembers members;
    // Setting a NaN or an infinity has to succeed, as it stands outside EXPECT_THROW; the refusal
    // comes when the members are encoded.
    members.set("gloamer.lat", bad);
    EXPECT_THROW(encodeSettingsFile(members), SettingsFileError);
  }
  // The byte 0xff occurs in no UTF-8 sequence, so this string has no valid JSON text.
  EXPECT_THROW(encodeSettingsValue(SettingsJson("\xff")), SettingsFileError);
}

TEST(SettingsFile, DecodingKeepsOrderAndTheLexicalKindOfNumbers) {
  // The spelling decides the kind, not the value: 5e1 is floating because of its exponent, though
  // it equals 50, while -0 has neither point nor exponent and reads as the whole number 0.
  const SettingsMembers map = decodeSettingsFile(
      R"({"z":1,"gloamer.lat":52.0,"gloamer.n":52,"m":5e1,"gloamer.neg":-0,"big":18446744073709551615})");
  EXPECT_EQ(readFloatingMember(map, "gloamer.lat"), 52.0);
  EXPECT_EQ(readFloatingMember(map, "m"), 50.0);
  EXPECT_EQ(readWholeMember(map, "gloamer.n"), 52);
  EXPECT_EQ(readWholeMember(map, "gloamer.neg"), 0);
  EXPECT_EQ(readFloatingMember(map, "gloamer.n"), 52.0);
  // This is the largest uint64_t. A double cannot hold it exactly, but the literal on the right
  // rounds the same way, so the comparison is exact.
  EXPECT_EQ(readFloatingMember(map, "big"), 18446744073709551615.0);
  EXPECT_THROW(readWholeMember(map, "gloamer.lat"), PreferenceKindError);
  // A whole number beyond the signed range is a whole number we cannot hold.
  EXPECT_THROW(readWholeMember(map, "big"), PreferenceKindError);
  // A missing member is no error: the read gives an empty optional, and only a present member of
  // another kind throws.
  EXPECT_EQ(readWholeMember(map, "absent"), std::nullopt);
}

// What the program does not set goes back as the file held it, whatever a
// double or the parse makes of it; what it sets is written in its own form,
// in the member's place, and what it adds comes last.
TEST(SettingsFile, MembersKeepTheirTextUntilTheyAreSet) {
  const std::string compact =
      R"({"big":1e400,"tiny":-1e-400,"long":123456789012345678901234567890,"m":5e1,)"
      R"("neg":-0,"esc":"\u00e9\/\" \ud83c\udf05","\u0067loamer.lat":52.50,)"
      R"("deep":{"a":[1.50,{"b":[]}],"n":null},"gloamer.sunset_time":"19:30"})";
  // The same members with whitespace around the tokens. Encoding must drop that whitespace yet
  // keep the space inside the "esc" string, so both contents give the compact text.
  const std::string spaced =
      " {\"big\" : 1e400 ,\n\t\r\"tiny\":-1e-400, \"long\":123456789012345678901234567890,"
      R"("m":5e1,"neg":-0,"esc" :"\u00e9\/\" \ud83c\udf05","\u0067loamer.lat":52.50,)"
      R"("deep" : { "a" : [ 1.50 , { "b" : [ ] } ] , "n" : null } ,"gloamer.sunset_time":"19:30" } )";
  for (const std::string& content : {compact, spaced}) {
    SCOPED_TRACE(content);
    SettingsMembers map = decodeSettingsFile(content);
    EXPECT_EQ(encodeSettingsFile(map), compact);
    // The file spells this name with an escape for its first letter; lookup goes by the decoded
    // name.
    EXPECT_EQ(readFloatingMember(map, "gloamer.lat"), 52.5);
    map.set("gloamer.sunset_time", "20:00");
    // The value equals the one just read, yet setting it still gives up the file's text: 52.50
    // becomes 52.5 and the escaped name is written plainly.
    map.set("gloamer.lat", 52.5);
    map.set("gloamer.minutes_before", int64_t{30});
    EXPECT_EQ(encodeSettingsFile(map),
              R"({"big":1e400,"tiny":-1e-400,"long":123456789012345678901234567890,"m":5e1,)"
              R"("neg":-0,"esc":"\u00e9\/\" \ud83c\udf05","gloamer.lat":52.5,)"
              R"("deep":{"a":[1.50,{"b":[]}],"n":null},"gloamer.sunset_time":"20:00",)"
              R"("gloamer.minutes_before":30})");
  }
  // Of a name given twice the last counts, in the place of the first.
  EXPECT_EQ(encodeSettingsFile(decodeSettingsFile(R"({"a":1,"b":2,"\u0061":3E0})")),
            R"({"\u0061":3E0,"b":2})");
}

TEST(SettingsFile, TypedReadsConvertOnlyAWholeNumberToAFloatingValue) {
  const SettingsMembers map =
      decodeSettingsFile(R"({"t":"30","b":true,"f":1.5,"w":1,"a":[],"o":{}})");
  EXPECT_EQ(readTextMember(map, "t"), "30");
  EXPECT_EQ(readTruthMember(map, "b"), true);
  for (const char* name : {"b", "f", "w", "a", "o"}) {
    EXPECT_THROW(readTextMember(map, name), PreferenceKindError) << name;
  }
  for (const char* name : {"t", "f", "w", "a"}) {
    EXPECT_THROW(readTruthMember(map, name), PreferenceKindError) << name;
  }
  EXPECT_THROW(readWholeMember(map, "t"), PreferenceKindError);
  EXPECT_EQ(readFloatingMember(map, "w"), 1.0);
  for (const char* name : {"b", "a", "o"}) {
    EXPECT_THROW(readFloatingMember(map, name), PreferenceKindError) << name;
  }
  // EXPECT_THROW cannot look at the message, hence the try block. FAIL only records the failure
  // and returns, so the catch below does not swallow it.
  try {
    (void)readFloatingMember(map, "t");
    FAIL() << "a text was taken for a number";
  } catch (const PreferenceKindError& e) {
    EXPECT_STREQ(e.what(), "preference \"t\" holds a text, not a number");
  }
}

TEST(SettingsFile, DecodesContentThatIsNoObjectAsEmpty) {
  // Empty content counts as no settings, whereas a single space is refused as broken in the next
  // test. The other non-objects here are all valid JSON.
  for (const char* content : {"", "[1,2]", "42", "\"text\"", "true", "null", " {} "}) {
    EXPECT_TRUE(decodeSettingsFile(content).empty()) << content;
  }
}

TEST(SettingsFile, RefusesBrokenContent) {
  struct Case {
    std::string content;
    std::string error;
  };
  // The explicit lengths 15 and 10 carry the content past its embedded NUL; built from the bare
  // literal, the string would end there and the bytes after it would go untested.
  const Case cases[] = {
      {"{\"gloamer.lat\":", "not valid JSON"},
      {" ", "not valid JSON"},
      {"{\"a\":1}{", "not valid JSON"},
      {std::string("{\"a\":1}\0{\"a\":2}", 15), "not valid JSON"},
      {std::string("{\"a\":\"1\0\"}", 10), "not valid JSON"},
      // A number beyond the range mends no text around it.
      {"{\"a\":1e400} x", "not valid JSON"},
      {"{\"a\":1e400", "not valid JSON"},
      {"{\"a\":x1e400}", "not valid JSON"},
      {"{\"a\":1e400e1}", "not valid JSON"},
      {"{\"gloamer.sunset_time\":\"\xff\"}", "not valid UTF-8"},
      {"{\"a\":1} \xc3", "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    try {
      decodeSettingsFile(c.content);
      ADD_FAILURE() << "accepted: " << c.content;
    } catch (const SettingsFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(SettingsFile, ANumberBeyondTheRangeOfADoubleIsReadAsNull) {
  struct Case {
    std::string content;
    std::string nulls;        // the members read as null, in their order
    std::string beyondRange;  // those of them that stand for such a number
  };
  // Digits and exponent count together. A 1 in the 401st decimal place with e800 is 1e399, too
  // large, while 1 followed by 400 zeros with e-800 is 1e-400, which reads as zero.
  const Case cases[] = {
      {R"({"a":1e400,"b":1})", "a", "a"},
      {R"({"b":1, "a" : -1E+400 })", "a", "a"},
      {R"({"a":)" + std::string(400, '9') + "}", "a", "a"},
      {R"({"a":0.)" + std::string(400, '0') + "1e800}", "a", "a"},
      // The largest double and the first number past it.
      {R"({"a":1.7976931348623157e308,"b":1.7976931348623159e308})", "b", "b"},
      // Too small reads as zero; zero stays zero at any exponent.
      {R"({"a":1e-400,"b":-1e-400,"c":0e99999,"d":1)" + std::string(400, '0') + "e-800}", "", ""},
      // Deeper numbers become null too, but the member holding them is no null.
      {R"({"x":[1e400,{"y":-1e400}],"z":1})", "", ""},
      {R"({"s":"1e400","t":"\"1e400","u":1e400})", "u", "u"},
      {R"({"\u0067loamer.lat":1e400})", "gloamer.lat", "gloamer.lat"},
      {R"({"a":null,"b":1e400})", "ab", "b"},
  };
  for (const auto& c : cases) {
    // Some contents run past 400 characters, so the trace shows just the start.
    SCOPED_TRACE(c.content.substr(0, 80));
    const SettingsMembers map = decodeSettingsFile(c.content);
    std::string nulls;
    std::string beyondRange;
    for (const SettingsMembers::Member& member : map) {
      // Names are joined without a separator, so "ab" in the table means the members a and b.
      nulls += member.value.is_null() ? member.name : "";
      beyondRange += member.beyondRange ? member.name : "";
    }
    EXPECT_EQ(nulls, c.nulls);
    EXPECT_EQ(beyondRange, c.beyondRange);
  }
  EXPECT_EQ(decodeSettingsFile(R"({"x":[1e-400,1e400]})").find("x")->value,
            SettingsJson::parse("[0.0,null]"));
  EXPECT_TRUE(decodeSettingsFile("[1e400]").empty());
}

TEST(SettingsFile, NoTypedReadTakesNullAndEachSaysWhatItStandsFor) {
  SettingsMembers map = decodeSettingsFile(R"({"gloamer.lat":1e400,"gloamer.lng":null})");
  for (const char* name : {"gloamer.lat", "gloamer.lng"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(readFloatingMember(map, name), PreferenceKindError);
    EXPECT_THROW(readWholeMember(map, name), PreferenceKindError);
    EXPECT_THROW(readTextMember(map, name), PreferenceKindError);
    EXPECT_THROW(readTruthMember(map, name), PreferenceKindError);
  }
  // Gives the message of the refused read, or "taken" if the read returned, which then fails the
  // comparison.
  const auto why = [&](const char* name) {
    try {
      (void)readFloatingMember(map, name);
    } catch (const PreferenceKindError& e) {
      return std::string(e.what());
    }
    return std::string("taken");
  };
  EXPECT_EQ(why("gloamer.lat"),
            "preference \"gloamer.lat\" holds a number beyond the range of a double");
  EXPECT_EQ(why("gloamer.lng"), "preference \"gloamer.lng\" holds null, not a number");
  // Set by the program, it is a null of its own.
  map.set("gloamer.lat", nullptr);
  // The earlier mark for a number beyond the range must go when the member is set, or this would
  // still give the first message.
  EXPECT_EQ(why("gloamer.lat"), "preference \"gloamer.lat\" holds null, not a number");
}

TEST(SettingsFile, NestingIsBoundedBeforeAnythingIsParsed) {
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The top object is one level.
  const size_t most = kMaxSettingsDepth - 1;
  // The object plus kMaxSettingsDepth - 1 arrays reaches the limit exactly, and must still be
  // accepted.
  const std::string deepest = R"({"gloamer.lat":52.5,"deep":)" + nested(most) + "}";
  EXPECT_EQ(encodeSettingsFile(decodeSettingsFile(deepest)), deepest);
  // Brackets inside strings, escaped quotes among them, are no nesting.
  const std::string quoted =
      R"({"deep":)" + nested(most) + R"(,"text":"\"[[[[{{{{)" + std::string(100, '[') + R"("})";
  // A scan that took the escaped quote for the end of the string would count the brackets after it
  // and refuse this content.
  EXPECT_EQ(encodeSettingsFile(decodeSettingsFile(quoted)), quoted);

  const std::string tooDeep = nested(100000);
  // The limit must hold with a good member after the deep one, with the deep one last, and at just
  // one level too many.
  for (const std::string& content :
       {R"({"gloamer.lat":52.5,"deep":)" + tooDeep + R"(,"gloamer.lng":13.4})",
        R"({"gloamer.lat":52.5,"deep":)" + tooDeep + "}", R"({"deep":)" + nested(most + 1) + "}"}) {
    try {
      decodeSettingsFile(content);
      // Reports the size, since the content can exceed 200000 bytes.
      ADD_FAILURE() << "read " << content.size() << " bytes";
    } catch (const SettingsFileError& e) {
      EXPECT_STREQ(e.what(), "the file nests deeper than 512 levels");
    }
  }
}

}  // namespace
}  // namespace gloamer
