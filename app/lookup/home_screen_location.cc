#include "app/home_screen.h"

namespace gloamer {

Task<> _HomeScreenState::_getGpsLocation() { co_return; }

}  // namespace gloamer
