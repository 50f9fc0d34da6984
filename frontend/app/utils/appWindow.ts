// Names the program's app window shares between its bridge (bridge/appWindow), the
// plugin that installs it, and the hymn page's head script.

/** Session-storage key of the run's token, kept for reloads of the app window. */
export const APP_WINDOW_TOKEN_KEY = 'cantorio-ventana'
