// The colour-mode kit holds back a choice made before the page has gone idle after
// hydration (up to a second) and stores it only then; a reload in that moment would lose
// it. Every change of preference is written here at once; a refused write leaves the
// choice in memory for this page load.
export default defineNuxtPlugin(() => {
  const colorMode = useColorMode()
  watch(
    () => colorMode.preference,
    (preference) => {
      try {
        window.localStorage.setItem('app-color-mode', preference)
      } catch {
        // storage unavailable
      }
    },
  )
})
