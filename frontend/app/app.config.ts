export default defineAppConfig({
  ui: {
    colors: {
      primary: 'cantorio',
      neutral: 'slate',
    },
  },
})
