// The smallest bridge of docs/native-bridge.md: it says ready and shows what arrives.
const channel = window.webkit.messageHandlers.kvt;

window.__KVT_BRIDGE__ = {
  receive({ event, payload }) {
    if (event === 'deep-link://new-url') show(payload.join('\n'));
  },
};

function show(text) {
  document.getElementById('links').textContent += text + '\n';
}

window.addEventListener('deep-link-url', (e) => show(e.detail));

const info = await channel.postMessage({ ready: true });
document.getElementById('status').textContent = `窗口 ${info.label}`;
