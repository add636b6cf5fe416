// The stand-in shop whose trade ORIGINAL the stand-in copies into as many eligible trades as a
// test asks for (`copies` of its options), and the link that authorises it.
'use strict';

const SHOP = '青柠定制工坊';
const KEY = `${SHOP}_tb`;
const ORIGINAL = '4022000000000000201';
const LINK = `velmor-58173620://callback?nick=${encodeURIComponent(SHOP)}&token=stand-in-code-qingning&type=tb&seller_id=2200002002`;

/** ORIGINAL and the tids of its `copies` copies, in the stand-in's order. */
const eligibleTrades = (copies) =>
  [ORIGINAL, ...Array.from({ length: copies }, (_, i) => `${ORIGINAL}c${String(i + 1).padStart(3, '0')}`)];

module.exports = { SHOP, KEY, ORIGINAL, LINK, eligibleTrades };
