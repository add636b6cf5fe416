// What the main layout hands to its side bar.
export interface NavMenuItem {
  name: string
  key: string
}

export interface NavInfo {
  logo: string
  name: string
  menu: NavMenuItem[]
  /** Key of the shown page; false while the page is being replaced. */
  activeNav: string | false
}
