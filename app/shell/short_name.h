#pragma once

#include <string>

namespace gloamer {

// The "app_name" member of the version record that the build places in the
// data directory beside the program; empty when the record cannot be read or
// lacks the member. Throws std::runtime_error when the record is missing or
// unreadable, so that callers that must tell the two apart can.
std::string readShortName();

// Path of the version record: <program directory>/data/version.json.
std::string versionRecordPath();

}  // namespace gloamer
