// Where the menu of our own features leads that no other module names: the help page.

/** The help page of the order of service, the phones, projection and the browser library. */
export const HELP_ROUTE = '/ayuda'
