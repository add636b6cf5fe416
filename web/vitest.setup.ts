// The page-global that index.html sets before any module runs.
;(globalThis as { VUE_APP_BASE_API?: string }).VUE_APP_BASE_API = import.meta.env.VUE_APP_BASE_API
