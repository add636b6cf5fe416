// Puts a text on the system clipboard: through the clipboard interface, else (when the web view
// refuses it) through the document's copy command from a temporary text field.
import { logger } from '@/services/logger'

function copyThroughDocument(text: string): boolean {
  const field = document.createElement('textarea')
  field.value = text
  field.setAttribute('readonly', '')
  field.style.position = 'fixed'
  field.style.opacity = '0'
  document.body.appendChild(field)
  try {
    field.select()
    return document.execCommand('copy')
  } finally {
    field.remove()
  }
}

export async function copyText(text: string): Promise<void> {
  try {
    if (!navigator.clipboard) throw new Error('no clipboard interface')
    await navigator.clipboard.writeText(text)
  } catch {
    try {
      if (!copyThroughDocument(text)) logger.warn('复制失败')
    } catch (error) {
      logger.warn('复制失败:', error)
    }
  }
}
