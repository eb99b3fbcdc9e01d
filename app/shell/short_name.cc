/*
 * Locates the version record beside the program and reads its name member, throwing when the file
 * cannot be read or is no JSON object.
 */
#include "app/shell/short_name.h"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "embedding/embedding.h"

namespace gloamer {

std::string versionRecordPath() {
  const char* program = embedding_program_path();
  // With no program path, "." has the directory ".", which gives ./data/version.json.
  g_autofree gchar* dir = g_path_get_dirname(program != nullptr ? program : ".");
  g_autofree gchar* path = g_build_filename(dir, "data", "version.json", nullptr);
  return path;
}

std::string readShortName() {
  const std::string path = versionRecordPath();
  gchar* contents = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    throw std::runtime_error(error->message);
  }
  g_autofree gchar* owned = contents;
  const std::string_view text(owned, length);
  // Parsing with exceptions off yields a discarded value for bad JSON, so syntax errors and
  // non-objects share the message that names the path.
  const auto record = nlohmann::json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) {
    throw std::runtime_error("the version record " + path + " is not a JSON object");
  }
  const auto name = record.find("app_name");
  if (name == record.end() || !name->is_string()) {
    return {};
  }
  return name->get<std::string>();
}

}  // namespace gloamer
