#pragma once

// How the lookup's process hands its outcome back on its output: a reply
// (status, Content-Type, body), a GIO failure (domain, code, message) or any
// other failure (message), each with lengths, so that any bytes pass.

#include <string>
#include <string_view>

#include "app/lookup/https_get.h"

namespace gloamer::wire {

std::string reply(const HttpReply& reply);
std::string gioFailure(const std::string& domain, int code, const std::string& message);
std::string failure(const std::string& message);

// The reply written; throws the failure written as GioError or
// std::runtime_error, and std::runtime_error for output of another form.
HttpReply outcome(std::string_view written);

}  // namespace gloamer::wire
