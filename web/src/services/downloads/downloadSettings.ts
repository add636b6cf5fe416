// What the download modules use of the download settings and history file.
export {
  addDownloadHistory,
  chooseDownloadFolder,
  getAutoDownloadConfig,
  getDefaultDownloadPath,
  getDownloadHistory,
  getLastDownloadPath,
  getSuggestedDownloadPath,
  removeDownloadHistory,
  saveLastDownloadPath,
  type AutoDownloadConfig,
} from '@/services/files/downloadConfigFile'
