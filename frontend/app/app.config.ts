// The kit's colours: the program's own primary colour and slate greys.
export default defineAppConfig({
  ui: {
    colors: {
      primary: 'cantorio',
      neutral: 'slate',
    },
  },
})
