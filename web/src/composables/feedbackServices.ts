// The library's messages, message boxes and loading overlay with their styles: a chunk of its
// own, loaded through ./feedback, so the first view does not wait for them and what they bring
// (the input, the overlay, the focus trap).
import type { App } from 'vue'
import { ElLoading, ElMessage, ElMessageBox } from 'element-plus'
import 'element-plus/es/components/message/style/css'
import 'element-plus/es/components/message-box/style/css'
import 'element-plus/es/components/loading/style/css'

export { ElLoading, ElMessage, ElMessageBox }

/** Gives the services the app's context (its Chinese texts), as the library's installer does. */
export function installFeedback(app: App): void {
  app.use(ElMessage)
  app.use(ElMessageBox)
  app.use(ElLoading)
}
