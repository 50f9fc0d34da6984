import { defineConfig } from 'vitest/config'
import { defineVitestProject } from '@nuxt/test-utils/config'

// Two projects: plain unit tests of pure modules (fast, Node), and tests that need a
// running Nuxt app (composables with page state), in the Nuxt environment.
export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: 'unit',
          include: ['tests/unit/**/*.test.ts', 'tests/data/**/*.test.ts'],
          environment: 'node',
        },
        resolve: { alias: { '~': new URL('./app', import.meta.url).pathname } },
      },
      await defineVitestProject({
        test: {
          name: 'nuxt',
          include: ['tests/nuxt/**/*.test.ts'],
          environment: 'nuxt',
          // The first file waits for the whole app to be transformed, and the first mount of
          // each file sets the app up again: seconds on a busy 2-core machine.
          hookTimeout: 60000,
          testTimeout: 30000,
          environmentOptions: { nuxt: { domEnvironment: 'happy-dom' } },
        },
      }),
    ],
  },
})
