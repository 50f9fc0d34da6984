// Metadata of a hymn's presenter page: titles, description, canonical address, the social
// preview picture and the structured data of the composition.
import { SITE_URL } from './config'

/** The church whose hymnal this is, named as the composer of every hymn. */
const CHURCH_NAME = 'Iglesia Velmarista'

/** Hymns whose preview picture is a different one, shipped at the site root. */
export const ROOT_IMAGE_HYMNS: readonly number[] = [219, 281, 312, 331]

export interface HymnMetaInput {
  /** The hymn's number, or the route id when no hymn was found. */
  number: number | string
  title: string
  reference: string
}

function hymnImagePath(number: number | string): string {
  return ROOT_IMAGE_HYMNS.includes(Number(number)) && String(Number(number)) === String(number)
    ? `/${number}.png`
    : `/og/hymnos/${number}.png`
}

export function hymnMeta({ number, title, reference }: HymnMetaInput, site: string = SITE_URL) {
  const pageTitle = `Himno ${number}: ${title} | Cantorio Velmarista`
  const description = `Canta y escucha el Himno ${number}: ${title}${reference ? ` (${reference})` : ''}. Letra completa con audio cantado e instrumental en Cantorio Velmarista Online.`
  const url = `${site}/online/${number}`
  const image = `${site}${hymnImagePath(number)}`
  const imageAlt = `Portada del Himno ${number}: ${title}`
  const jsonLd = {
    '@context': 'https://schema.org',
    '@type': 'MusicComposition',
    name: title,
    composer: { '@type': 'Organization', name: CHURCH_NAME },
    inLanguage: 'es',
    url,
    image,
    description,
  }
  return { title: pageTitle, description, url, image, imageAlt, jsonLd }
}
