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
    EXPECT_EQ(encodeSettingsFile(c.value), c.text) << c.value.dump();
  }
}

TEST(SettingsFile, RefusesWhatJsonCannotHold) {
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SettingsJson map = {{"gloamer.lat", bad}};
    EXPECT_THROW(encodeSettingsFile(map), SettingsFileError);
  }
  EXPECT_THROW(encodeSettingsFile(SettingsJson("\xff")), SettingsFileError);
}

TEST(SettingsFile, DecodingKeepsOrderAndTheLexicalKindOfNumbers) {
  const SettingsJson map = decodeSettingsFile(
      R"({"z":1,"gloamer.lat":52.0,"gloamer.n":52,"m":5e1,"gloamer.neg":-0,"big":18446744073709551615})");
  EXPECT_EQ(
      encodeSettingsFile(map),
      R"({"z":1,"gloamer.lat":52.0,"gloamer.n":52,"m":50.0,"gloamer.neg":0,"big":18446744073709551615})");
  EXPECT_EQ(readFloatingMember(map, "gloamer.lat"), 52.0);
  EXPECT_EQ(readFloatingMember(map, "m"), 50.0);
  EXPECT_EQ(readWholeMember(map, "gloamer.n"), 52);
  EXPECT_EQ(readWholeMember(map, "gloamer.neg"), 0);
  EXPECT_EQ(readFloatingMember(map, "gloamer.n"), 52.0);
  EXPECT_EQ(readFloatingMember(map, "big"), 18446744073709551615.0);
  EXPECT_THROW(readWholeMember(map, "gloamer.lat"), PreferenceKindError);
  // A whole number beyond the signed range is a whole number we cannot hold.
  EXPECT_THROW(readWholeMember(map, "big"), PreferenceKindError);
  EXPECT_EQ(readWholeMember(map, "absent"), std::nullopt);
}

TEST(SettingsFile, TypedReadsConvertOnlyAWholeNumberToAFloatingValue) {
  const SettingsJson map = decodeSettingsFile(R"({"t":"30","b":true,"f":1.5,"w":1,"a":[],"o":{}})");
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
  try {
    (void)readFloatingMember(map, "t");
    FAIL() << "a text was taken for a number";
  } catch (const PreferenceKindError& e) {
    EXPECT_STREQ(e.what(), "preference \"t\" holds a text, not a number");
  }
}

TEST(SettingsFile, DecodesContentThatIsNoObjectAsEmpty) {
  for (const char* content : {"", "[1,2]", "42", "\"text\"", "true", "null", " {} "}) {
    const SettingsJson map = decodeSettingsFile(content);
    EXPECT_TRUE(map.is_object() && map.empty()) << content;
  }
}

TEST(SettingsFile, RefusesBrokenContent) {
  struct Case {
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"{\"gloamer.lat\":", "not valid JSON"},
      {" ", "not valid JSON"},
      {"{\"a\":1}{", "not valid JSON"},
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
    std::string members;  // as written back
    OutOfRangeMembers outOfRange;
  };
  const Case cases[] = {
      {R"({"a":1e400,"b":1})", R"({"a":null,"b":1})", {"a"}},
      {R"({"b":1, "a" : -1E+400 })", R"({"b":1,"a":null})", {"a"}},
      {R"({"a":)" + std::string(400, '9') + "}", R"({"a":null})", {"a"}},
      {R"({"a":0.)" + std::string(400, '0') + "1e800}", R"({"a":null})", {"a"}},
      // The largest double and the first number past it.
      {R"({"a":1.7976931348623157e308,"b":1.7976931348623159e308})",
       R"({"a":1.7976931348623157e+308,"b":null})",
       {"b"}},
      // Too small reads as zero; zero stays zero at any exponent.
      {R"({"a":1e-400,"b":-1e-400,"c":0e99999,"d":1)" + std::string(400, '0') + "e-800}",
       R"({"a":0.0,"b":-0.0,"c":0.0,"d":0.0})",
       {}},
      // Deeper numbers become null too, but name no member.
      {R"({"x":[1e400,{"y":-1e400}],"z":1})", R"({"x":[null,{"y":null}],"z":1})", {}},
      {R"({"s":"1e400","t":"\"1e400","u":1e400})",
       R"({"s":"1e400","t":"\"1e400","u":null})",
       {"u"}},
      {R"({"\u0067loamer.lat":1e400})", R"({"gloamer.lat":null})", {"gloamer.lat"}},
      {R"({"a":null})", R"({"a":null})", {}},
      {"[1e400]", "{}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 80));
    OutOfRangeMembers outOfRange;
    const SettingsJson map = decodeSettingsFile(c.content, &outOfRange);
    EXPECT_EQ(encodeSettingsFile(map), c.members);
    EXPECT_EQ(outOfRange, c.outOfRange);
  }
}

TEST(SettingsFile, NoTypedReadTakesNullAndEachSaysWhatItStandsFor) {
  OutOfRangeMembers outOfRange;
  const SettingsJson map =
      decodeSettingsFile(R"({"gloamer.lat":1e400,"gloamer.lng":null})", &outOfRange);
  for (const char* name : {"gloamer.lat", "gloamer.lng"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(readFloatingMember(map, name, &outOfRange), PreferenceKindError);
    EXPECT_THROW(readWholeMember(map, name, &outOfRange), PreferenceKindError);
    EXPECT_THROW(readTextMember(map, name, &outOfRange), PreferenceKindError);
    EXPECT_THROW(readTruthMember(map, name, &outOfRange), PreferenceKindError);
  }
  const auto why = [&](const char* name, const OutOfRangeMembers* given) {
    try {
      (void)readFloatingMember(map, name, given);
    } catch (const PreferenceKindError& e) {
      return std::string(e.what());
    }
    return std::string("taken");
  };
  EXPECT_EQ(why("gloamer.lat", &outOfRange),
            "preference \"gloamer.lat\" holds a number beyond the range of a double");
  EXPECT_EQ(why("gloamer.lat", nullptr), "preference \"gloamer.lat\" holds null, not a number");
  EXPECT_EQ(why("gloamer.lng", &outOfRange), "preference \"gloamer.lng\" holds null, not a number");
}

TEST(SettingsFile, NestingIsBoundedBeforeAnythingIsParsed) {
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The top object is one level.
  const size_t most = kMaxSettingsDepth - 1;
  const std::string deepest = R"({"gloamer.lat":52.5,"deep":)" + nested(most) + "}";
  EXPECT_EQ(encodeSettingsFile(decodeSettingsFile(deepest)), deepest);
  // Brackets inside strings, escaped quotes among them, are no nesting.
  const std::string quoted =
      R"({"deep":)" + nested(most) + R"(,"text":"\"[[[[{{{{)" + std::string(100, '[') + R"("})";
  EXPECT_EQ(encodeSettingsFile(decodeSettingsFile(quoted)), quoted);

  const std::string tooDeep = nested(100000);
  for (const std::string& content :
       {R"({"gloamer.lat":52.5,"deep":)" + tooDeep + R"(,"gloamer.lng":13.4})",
        R"({"gloamer.lat":52.5,"deep":)" + tooDeep + "}", R"({"deep":)" + nested(most + 1) + "}"}) {
    try {
      decodeSettingsFile(content);
      ADD_FAILURE() << "read " << content.size() << " bytes";
    } catch (const SettingsFileError& e) {
      EXPECT_STREQ(e.what(), "the file nests deeper than 512 levels");
    }
  }
}

}  // namespace
}  // namespace gloamer
