/*
 * Leaves the registry untouched, so the launcher's call has no effect.
 */
#include "launcher/generated_plugin_registrant.h"

void gloamer_register_plugins(EmbeddingPluginRegistry* /*registry*/) {}
