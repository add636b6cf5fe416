import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { makeInstaller } from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
// The library's variables first, then the page's own rules; each widget brings its own style
// where a template uses it, and the services called from scripts bring theirs with their chunk.
import 'element-plus/es/components/base/style/css'
import './assets/main.css'

import App from './App.vue'
import router from './router'
import { announceReady, installBridge } from '@/native'
import { openFloatWindow } from './services/windows'
import { afterFirstDrawing } from './services/afterFirstDrawing'
import { registerIcons } from './services/globalIcons'
import { loadFeedback, setFeedbackApp } from './composables/feedback'

installBridge()

// No web-view menu anywhere: pop-ups (tooltips, dialogs, message boxes) are mounted under <body>,
// outside the root component, so a right-click is swallowed at the document.
document.addEventListener('contextmenu', (event) => event.preventDefault())

const pinia = createPinia()
const app = createApp(App)

// Every icon under its own name, for any template or `icon` prop that names one.
registerIcons(app)
app.use(router)
app.use(pinia)
// The Chinese texts for the library; its widgets are imported by the templates that use them,
// its services (messages, message boxes, the loading overlay) get the app's context when their
// chunk loads.
app.use(makeInstaller([]), { locale: zhCn })
setFeedbackApp(app)
app.mount('#app')

announceReady().catch((error) => console.error('页面就绪通知失败:', error))

// Every window opens the floating ball; where it exists already the creation fails and is only
// logged. Nothing waits for it, and it does not delay the first view.
afterFirstDrawing(() => {
  openFloatWindow(true).catch(() => {})
  void loadFeedback()
})
