/*
 * Defines _fetchSunset as a coroutine that completes without doing anything.
 */
#include "app/home_screen.h"

namespace gloamer {

Task<> _HomeScreenState::_fetchSunset() { co_return; }

}  // namespace gloamer
