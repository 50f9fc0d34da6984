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
)
