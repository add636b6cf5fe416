// The download settings and history of each account, kept in the download settings file.
// Stand-in until the settings file module lands.
import type { TaskRecord } from '@/stores/download'

export async function getDownloadHistory(section = 'default'): Promise<{ success: boolean; data: TaskRecord[]; message: string }> {
  void section
  return { success: true, data: [], message: '' }
}

export async function addDownloadHistory(record: Record<string, unknown>, section = 'default'): Promise<boolean> {
  void [record, section]
  return true
}

export async function removeDownloadHistory(taskId: string, section = 'default'): Promise<boolean> {
  void [taskId, section]
  return true
}

export async function getDefaultDownloadPath(section = 'default'): Promise<string> {
  void section
  return ''
}

export async function getSuggestedDownloadPath(section = 'default'): Promise<string> {
  void section
  return ''
}

export async function getLastDownloadPath(section = 'default'): Promise<string> {
  void section
  return ''
}

export async function saveLastDownloadPath(folder: string, section = 'default'): Promise<boolean> {
  void [folder, section]
  return true
}

export async function chooseDownloadFolder(section = 'default'): Promise<string | null> {
  void section
  return null
}

export interface AutoDownloadConfig {
  autoDownloadEnabled: boolean
  refreshInterval: number
  defaultDownloadPath: string
}

export async function getAutoDownloadConfig(section = 'default'): Promise<AutoDownloadConfig> {
  void section
  return { autoDownloadEnabled: false, refreshInterval: 30, defaultDownloadPath: '' }
}
