#pragma once
// The local origin's scheme on WebKitGTK: each request of app://localhost/ answered from
// the embedded front end or the store of command bytes.

#include <webkit2/webkit2.h>

#include "shell/assets.h"
#include "shell/byte_store.h"

namespace cantorio::shell {

// Registers the scheme on `context` as secure and CORS-enabled. `assets` and `bytes`
// must outlive the context.
void register_local_scheme(WebKitWebContext* context, const AssetTable& assets, ByteStore& bytes);

}  // namespace cantorio::shell
