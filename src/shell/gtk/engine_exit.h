#pragma once
// The end of the web engine's helper processes when the program closes. The engine keeps
// the page's local storage in its network process, where the last writes wait in an open
// transaction (for up to about a second) until it is told the program is going. A program
// that ended before it leaves that process to finish alone, and whatever then ends the rest
// of the program (a session that ends, a launcher, a driver) takes those writes with it:
// the listening mode or the colour mode chosen just before closing was lost. The program
// ends after its engine instead.

namespace cantorio::shell {

// With every web view and the web context released: runs the main loop until the engine's
// processes (children of this process) have ended, at most `bound_ms` milliseconds.
void wait_for_engine_exit(unsigned bound_ms);

}  // namespace cantorio::shell
