// What the main window starts once its first view is up: the automatic downloads, the handling
// of finished downloads and the token refresh. A chunk of its own, imported by the root
// component, so the accounts page does not wait for the order service's client code.
export { autoDownloadService } from '@/services/autoDownload/autoDownloadService'
export { createCompletionHandling } from '@/services/downloads/completionHandler'
export { onDownloadProgress } from '@/services/downloads/downloadBridge'
export { getTokenRefreshService } from '@/services/tokenRefreshService'
