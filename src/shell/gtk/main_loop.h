#pragma once
// Work handed to the GTK main loop from any thread: queued on the default main context
// and run there in the order posted. Never run at once, not even when nobody iterates
// the loop (g_main_context_invoke would then run it on the calling thread: a worker
// thread calling into a window that is being torn down).

#include <functional>

namespace cantorio::shell {

void post_to_main(std::function<void()> fn);

}  // namespace cantorio::shell
