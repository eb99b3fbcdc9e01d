#include "app/async/task.h"

#include <cstdio>

namespace gloamer::detail {

void reportUnobserved(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const Cancelled&) {
    // Cancellation is how an owner that went away stops its work; not a fault.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gloamer: unhandled error in a background operation: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "gloamer: unhandled error in a background operation\n");
  }
}

}  // namespace gloamer::detail
