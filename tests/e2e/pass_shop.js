// The stand-in shop whose trade ORIGINAL the stand-in copies into as many eligible trades as a
// test asks for (`copies` of its options), the link that authorises it, and its automatic
// downloads laid into a scratch home.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const SHOP = '青柠定制工坊';
const KEY = `${SHOP}_tb`;
const ORIGINAL = '4022000000000000201';
const LINK = `velmor-58173620://callback?nick=${encodeURIComponent(SHOP)}&token=stand-in-code-qingning&type=tb&seller_id=2200002002`;

/** ORIGINAL and the tids of its `copies` copies, in the stand-in's order. */
const eligibleTrades = (copies) =>
  [ORIGINAL, ...Array.from({ length: copies }, (_, i) => `${ORIGINAL}c${String(i + 1).padStart(3, '0')}`)];

const dataFolder = (session) => path.join(session.env.XDG_DATA_HOME, 'com.velmor.kvt', 'kvt_data');

// Lays the shop's download settings into the scratch home: automatic downloads every
// `minutes` (a fraction allowed in the file) into ~/Downloads, no history yet; the folder.
function prepareAutoDownloads(session, minutes) {
  const folder = path.join(session.env.HOME, 'Downloads');
  fs.mkdirSync(folder, { recursive: true });
  fs.mkdirSync(dataFolder(session), { recursive: true });
  const settings = { autoDownloadEnabled: true, refreshInterval: minutes, defaultDownloadPath: folder, history: [] };
  fs.writeFileSync(path.join(dataFolder(session), 'download_config.json'), JSON.stringify({ default: {}, [KEY]: settings }, null, 2));
  return folder;
}

module.exports = { SHOP, KEY, ORIGINAL, LINK, eligibleTrades, dataFolder, prepareAutoDownloads };
