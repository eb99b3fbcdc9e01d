// The GNOME location switch as the desktop's GSettings rules give it: a
// schema from compiled schema directories, the value from the backend, the
// schema's default when nothing is stored, and a description instead of an
// abort for every schema the key cannot be read from.

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct SwitchCase {
  // Also the suffix of the generated test's name, so it must be unique among the cases and hold
  // only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  const char* schema;   // the schema's XML, or null for none installed
  const char* keyfile;  // stored settings for the keyfile backend, or null for memory
  const char* expected;
};

const char* const kOn =
    R"(<schemalist><schema id="org.gnome.system.location" path="/org/gnome/system/location/">
  <key type="b" name="enabled"><default>true</default></key></schema></schemalist>)";
const char* const kOff =
    R"(<schemalist><schema id="org.gnome.system.location" path="/org/gnome/system/location/">
  <key type="b" name="enabled"><default>false</default></key></schema></schemalist>)";

// Each stored value is the opposite of its schema's default: enabled=false goes with kOn, so
// "disabled" can only have come from the backend. The last four cases each take away one thing the
// read depends on: the schema, the key, a fixed path, the boolean type.
const SwitchCase kCases[] = {
    {"DefaultOn", kOn, nullptr, "enabled"},
    {"DefaultOff", kOff, nullptr, "disabled"},
    {"StoredOffOverridesDefault", kOn, "[org/gnome/system/location]\nenabled=false\n", "disabled"},
    {"StoredOnOverridesDefault", kOff, "[org/gnome/system/location]\nenabled=true\n", "enabled"},
    {"NoSchema", nullptr, nullptr,
     "error: GSettings schema org.gnome.system.location not installed"},
    {"NoKey",
     R"(<schemalist><schema id="org.gnome.system.location" path="/org/gnome/system/location/">
       <key type="u" name="accuracy-level"><default>4</default></key></schema></schemalist>)",
     nullptr, "error: Key enabled not in GSettings schema org.gnome.system.location"},
    {"Relocatable",
     R"(<schemalist><schema id="org.gnome.system.location">
       <key type="b" name="enabled"><default>true</default></key></schema></schemalist>)",
     nullptr, "error: No path provided for relocatable schema org.gnome.system.location"},
    {"NotBoolean",
     R"(<schemalist><schema id="org.gnome.system.location" path="/org/gnome/system/location/">
       <key type="s" name="enabled"><default>'yes'</default></key></schema></schemalist>)",
     nullptr,
     "error: Key enabled of GSettings schema org.gnome.system.location has type s, not a "
     "boolean"},
};

// Gives each case a temporary directory of its own, so that no compiled schema or stored setting
// carries over to the next one.
class LocationSwitch : public ::testing::TestWithParam<SwitchCase> {
 protected:
  void SetUp() override {
    g_autofree gchar* dir = g_dir_make_tmp("gloamer-switch-XXXXXX", nullptr);
    root_ = dir;
  }
  // Runs even when an ASSERT has cut the test body short, so the directory goes in that case too.
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string path(const std::string& name) const { return root_ + "/" + name; }

  std::string root_;
};

// Lays out schema, data and config directories, then runs the probe as a child whose environment
// points at them, and compares the one line it prints.
TEST_P(LocationSwitch, ReadsTheKeyOrDescribesWhyNot) {
  const SwitchCase& c = GetParam();
  const std::string schemas = path("schemas");
  const std::string dataDirs = path("data");  // hides the system's installed schemas
  const std::string config = path("config");
  g_mkdir_with_parents(schemas.c_str(), 0700);
  g_mkdir_with_parents(dataDirs.c_str(), 0700);
  g_mkdir_with_parents((config + "/glib-2.0/settings").c_str(), 0700);
  // Without a schema the directory stays empty, and the probe has to report the schema as not
  // installed.
  if (c.schema != nullptr) {
    const std::string xml = schemas + "/org.gnome.system.location.gschema.xml";
    ASSERT_TRUE(g_file_set_contents(xml.c_str(), c.schema, -1, nullptr));
    // With --strict a fault in the XML makes the compiler exit with an error instead of skipping
    // the file, which would look like the NoSchema case.
    const gchar* compile[] = {"glib-compile-schemas", "--strict", schemas.c_str(), nullptr};
    gint status = 0;
    g_autofree gchar* errors = nullptr;
    // A true result only means that the compiler could be run; whether it succeeded is in status,
    // checked next.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(compile), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, nullptr, &errors, &status, nullptr));
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << errors;
  }
  if (c.keyfile != nullptr) {
    // This is where the keyfile backend looks by default, below XDG_CONFIG_HOME.
    ASSERT_TRUE(g_file_set_contents((config + "/glib-2.0/settings/keyfile").c_str(), c.keyfile, -1,
                                    nullptr));
  }

  // A copy of the environment, so the test process keeps its own. Each g_environ_setenv may move
  // the array, hence the assignment of every result back to env.
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "GSETTINGS_SCHEMA_DIR", schemas.c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_DATA_DIRS", dataDirs.c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_DATA_HOME", dataDirs.c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", config.c_str(), TRUE);
  // The memory backend starts empty, so a case without a keyfile sees the schema's default and not
  // the user's own settings.
  env =
      g_environ_setenv(env, "GSETTINGS_BACKEND", c.keyfile != nullptr ? "keyfile" : "memory", TRUE);
  const char* probe = std::getenv("GLOAMER_LOCATION_SWITCH_PROBE");
  ASSERT_NE(probe, nullptr);
  const gchar* argv[] = {probe, nullptr};
  gint status = 0;
  g_autofree gchar* out = nullptr;
  g_autofree gchar* err = nullptr;
  const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr,
                                nullptr, &out, &err, &status, nullptr);
  // Freed before the assertion, which returns from the test when it fails.
  g_strfreev(env);
  ASSERT_TRUE(ran);
  // Never an abort, whatever the schema looks like.
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err;
  // The probe ends its answer with a newline, so one is added to the expected text.
  EXPECT_EQ(std::string(out), std::string(c.expected) + "\n") << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, LocationSwitch, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
