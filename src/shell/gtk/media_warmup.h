#pragma once
// Prepares the media framework's plugin registry in the background. The web engine
// builds it on the first play of a fresh profile, which delays that first sound by
// seconds; built once after start-up, the engine finds it ready in the cache.

namespace cantorio::shell {

// Starts the work on a thread of its own, once per process; later calls do nothing.
void warm_media_registry();

}  // namespace cantorio::shell
