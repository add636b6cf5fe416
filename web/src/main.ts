import { createApp } from 'vue'
import { createPinia } from 'pinia'
import ElementPlus from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import * as ElementPlusIconsVue from '@element-plus/icons-vue'
import 'element-plus/dist/index.css'
import './assets/main.css'

import App from './App.vue'
import router from './router'
import { announceReady, installBridge } from '@/native'
import { openFloatWindow } from './services/windows'

installBridge()

// No web-view menu anywhere: pop-ups (tooltips, dialogs, message boxes) are mounted under <body>,
// outside the root component, so a right-click is swallowed at the document.
document.addEventListener('contextmenu', (event) => event.preventDefault())

// Every window opens the floating ball; where it exists already the creation fails and is
// only logged. Nothing waits for it.
openFloatWindow(true).catch(() => {})

const pinia = createPinia()
const app = createApp(App)

for (const [name, component] of Object.entries(ElementPlusIconsVue)) {
  app.component(name, component)
}

app.use(router)
app.use(pinia)
app.use(ElementPlus, { locale: zhCn })
app.mount('#app')

announceReady().catch((error) => console.error('页面就绪通知失败:', error))
