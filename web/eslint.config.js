import { globalIgnores } from 'eslint/config'
import { defineConfigWithVueTs, vueTsConfigs } from '@vue/eslint-config-typescript'
import pluginVue from 'eslint-plugin-vue'
import pluginVitest from '@vitest/eslint-plugin'

// The page's layers point one way: views → components and composables → stores → services →
// native/; only services (and main.ts, which installs the bridge) reach the native side. Each
// folder may not import what it must not depend on: by name (type-only imports too, which the
// core rule counts) and by dynamic import, of a string or of a template literal (its first
// part names the folder). Tests may reach across.
const NOT_IMPORTED = {
  native: ['services', 'stores', 'composables', 'components', 'views', 'router'],
  services: ['stores', 'composables', 'components', 'views', 'router'],
  stores: ['native', 'composables', 'components', 'views', 'router'],
  composables: ['native', 'components', 'views', 'router'],
  components: ['native', 'views', 'router'],
  views: ['native'],
}

function importedFolder(folders) {
  return `^(@/|(\\.\\./)+)(${folders.join('|')})(/|$)`
}

function layerRule(folder, files) {
  const forbidden = NOT_IMPORTED[folder]
  const pattern = importedFolder(forbidden)
  const message = `${folder}/ may not import ${forbidden.join('/, ')}/: the page's layers point one way.`
  const source = `/${pattern.replaceAll('/', '\\/')}/`
  return {
    name: `app/layers/${folder}`,
    files,
    ignores: ['src/**/__tests__/**'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ regex: pattern, message }] }],
      'no-restricted-syntax': [
        'error',
        { selector: `ImportExpression > Literal[value=${source}]`, message },
        { selector: `ImportExpression > TemplateLiteral > TemplateElement:first-child[value.cooked=${source}]`, message },
      ],
    },
  }
}

const layerRules = [
  ...Object.keys(NOT_IMPORTED).map((folder) => layerRule(folder, [`src/${folder}/**/*.{ts,vue}`])),
  // The root component is a view of its own.
  { ...layerRule('views', ['src/App.vue']), name: 'app/layers/root' },
]

export default defineConfigWithVueTs(
  {
    name: 'app/files-to-lint',
    files: ['**/*.{ts,mts,tsx,vue}'],
  },

  globalIgnores(['**/dist/**', '**/dist-test/**', '**/coverage/**', '**/node_modules/**']),

  pluginVue.configs['flat/recommended'],
  vueTsConfigs.recommended,

  {
    name: 'app/rules',
    rules: {
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/html-self-closing': 'off',
    },
  },

  ...layerRules,

  {
    ...pluginVitest.configs.recommended,
    files: ['src/**/__tests__/*'],
  },

  {
    name: 'app/tests',
    files: ['src/**/__tests__/*'],
    rules: {
      // Tests declare small route components beside the one they mount.
      'vue/one-component-per-file': 'off',
    },
  },
)
