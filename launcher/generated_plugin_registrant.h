#pragma once

#include "embedding/embedding.h"

// Registers the native plug-ins with the view; Gloamer has none.
void gloamer_register_plugins(EmbeddingPluginRegistry* registry);
