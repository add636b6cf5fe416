// The library's messages and message boxes for the code of the first view, which must not wait
// for them: their chunk loads at the first use, or once the first view is drawn. Whatever is
// loaded later waits for it (withFeedback), so it may import the services directly.
import type { App } from 'vue'
import type { MessageOptions } from 'element-plus'
import { logger } from '@/services/logger'

type FeedbackServices = typeof import('./feedbackServices')

let app: App | null = null
let services: Promise<FeedbackServices> | undefined

/** The app the services are installed into when they load. */
export function setFeedbackApp(target: App): void {
  app = target
}

export function loadFeedback(): Promise<FeedbackServices> {
  services ??= import('./feedbackServices').then((loaded) => {
    if (app) loaded.installFeedback(app)
    return loaded
  })
  return services
}

/** `load`, resolved once the feedback services are installed too. */
export function withFeedback<T>(load: () => Promise<T>): () => Promise<T> {
  return () => Promise.all([load(), loadFeedback()]).then(([loaded]) => loaded)
}

/** Shows a message once the services are there; never rejects. */
export function showMessage(options: MessageOptions): void {
  loadFeedback()
    .then(({ ElMessage }) => ElMessage(options))
    .catch((error) => logger.error('消息显示失败:', error))
}
