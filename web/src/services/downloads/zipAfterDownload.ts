// Unpacking a finished archive beside itself: N.zip in F goes to F/N (the native command adds
// the sub-folder N), existing files stay, and the archive is deleted when it lies under the
// user's profile folder.
import { invoke } from '@/native'
import { logger } from '@/services/logger'
import { errorText } from '@/services/valueChecks'
import type { DownloadTask } from './downloadTask'

export interface ExtractOptions {
  extractTo?: string
  deleteZipAfterExtract?: boolean
  overwriteFiles?: boolean
  createSubdir?: boolean
}

export type ExtractOutcome =
  | { success: true; message: string; originalZip: string; extractedTo: string; result: string }
  | { success: false; skipped: true; reason: string; file: string }
  | { success: false; error: string; originalZip: string }

export async function extractZipFile(zipPath: string, extractTo: string, overwrite = false, createSubdir = true): Promise<string> {
  logger.log('🔄 开始解压ZIP文件:', zipPath)
  try {
    const summary = await invoke<string>('extract_zip_file', { zipPath, extractTo, overwrite, createSubdir })
    logger.log('✅ 解压成功:', summary)
    return summary
  } catch (error) {
    logger.error('❌ 解压失败:', error)
    throw error
  }
}

export async function extractAfterDownload(
  record: Pick<DownloadTask, 'file_path' | 'fileName'>,
  options: ExtractOptions = {},
): Promise<ExtractOutcome> {
  const { extractTo = '', deleteZipAfterExtract = true, overwriteFiles = false, createSubdir = true } = options
  const zipPath = String(record.file_path ?? '')
  logger.log('🔄 开始处理下载完成后的解压:', zipPath)
  const fileName = String(record.fileName ?? '')
  if (!fileName.toLowerCase().endsWith('.zip')) {
    logger.log('⚠️ 文件不是ZIP格式，跳过解压:', fileName)
    return { success: false, skipped: true, reason: '不是ZIP文件', file: zipPath }
  }
  const target = extractTo || zipPath.replace('.zip', '')
  logger.log('targetExtractDir', target)
  try {
    const summary = await extractZipFile(zipPath, target, overwriteFiles, createSubdir)
    logger.log('✅ ZIP解压完成:', summary)
    if (deleteZipAfterExtract) {
      invoke('delete_file_safe', { path: zipPath }).catch((error) => logger.warn('⚠️ 删除ZIP文件失败:', error))
    }
    return { success: true, message: '解压成功', originalZip: zipPath, extractedTo: target, result: summary }
  } catch (error) {
    logger.error('❌ 下载后解压失败:', error)
    const message = typeof error === 'string' && error ? error : errorText(error, '解压失败')
    return { success: false, error: message, originalZip: zipPath }
  }
}
