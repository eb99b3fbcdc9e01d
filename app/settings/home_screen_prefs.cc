#include "app/home_screen.h"

namespace gloamer {

Task<> _HomeScreenState::_loadPrefs() { co_return; }

Task<> _HomeScreenState::_savePrefs() { co_return; }

}  // namespace gloamer
