// Installation of the website as an app (page states `pwa-install-prompt`,
// `pwa-can-install`, `pwa-is-installed`): the start-up hook records what the browser
// offers, the header's "Instalar" button runs `install`.
//
// The browser's deferred prompt can be shown once only. Whatever the user answers, it is
// spent: the button goes away with it, and comes back only if the browser offers
// installation again (a new before-install-prompt event).

export interface InstallPromptEvent extends Event {
  prompt: () => Promise<void>
  userChoice: Promise<{ outcome: 'accepted' | 'dismissed', platform?: string }>
}

export function usePwaInstall() {
  const installPrompt = useState<InstallPromptEvent | null>('pwa-install-prompt', () => null)
  const canInstall = useState<boolean>('pwa-can-install', () => false)
  const isInstalled = useState<boolean>('pwa-is-installed', () => false)

  /** The browser offers installation: keep its prompt for the button. */
  function offered(event: InstallPromptEvent) {
    installPrompt.value = event
    canInstall.value = true
  }

  function installed() {
    canInstall.value = false
    isInstalled.value = true
  }

  async function install() {
    const prompt = installPrompt.value
    installPrompt.value = null
    canInstall.value = false
    if (!prompt) return
    try {
      await prompt.prompt()
      await prompt.userChoice
    } catch {
      // the browser refused to show its prompt; nothing to tell the user
    }
  }

  return { installPrompt, canInstall, isInstalled, offered, installed, install }
}
