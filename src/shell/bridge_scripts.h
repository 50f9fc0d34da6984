#pragma once
// The two scripts of the page bridge (bridge_page.js, bridge_isolated.js), embedded
// at build time.

namespace cantorio::shell {

extern const char kBridgePageScript[];
extern const char kBridgeIsolatedScript[];

}  // namespace cantorio::shell
