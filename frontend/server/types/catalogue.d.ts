// The assembled catalogue, written while the site is generated (modules/static-data.ts);
// declared here so that the server routes type-check before the first build too.
declare module '#cantorio-catalogue' {
  const catalogue: { hymns: unknown[] }
  export default catalogue
}
