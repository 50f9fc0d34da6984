// ESLint for the front end: the Nuxt module's rules for the app, its server routes,
// modules, scripts, tests and benchmarks (`npm run lint`).
import withNuxt from './.nuxt/eslint.config.mjs'

export default withNuxt(
  {
    ignores: ['.output/**', '.nuxt/**', 'public/**', 'data/**'],
  },
  {
    files: ['**/*.vue'],
    rules: {
      // Slot props keep the names their users destructure (`{ pendingValue }`): Vue does
      // not camelise them as it does component props.
      'vue/attribute-hyphenation': ['warn', 'always', { ignoreTags: ['slot'] }],
    },
  },
  {
    // The frame's parts keep the one-word names they are known by across the site and its
    // documentation (`Header`, `Footer`, `Logo`); in a template they are always written in
    // PascalCase, so they never stand for the HTML elements of the same name.
    files: ['app/components/Header.vue', 'app/components/Footer.vue', 'app/components/Logo.vue'],
    rules: {
      'vue/multi-word-component-names': 'off',
      'vue/no-reserved-component-names': 'off',
    },
  },
)
