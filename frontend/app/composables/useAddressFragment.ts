// The fragment of the page's address (`#…`), handed to `read` once the app has started and
// again whenever it changes while the page is open. Read earlier, a link opened cold finds
// nothing: while the app starts, the router shows the address without its fragment for a
// moment and then puts it back, with no `hashchange` either way.

export function useAddressFragment(read: (fragment: string) => void): void {
  let mounted = false
  const onHashchange = () => read(window.location.hash)
  onMounted(() => {
    mounted = true
    window.addEventListener('hashchange', onHashchange)
    onNuxtReady(() => {
      if (mounted) read(window.location.hash)
    })
  })
  onBeforeUnmount(() => {
    mounted = false
    window.removeEventListener('hashchange', onHashchange)
  })
}
