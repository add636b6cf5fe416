// The test page: a bridge written against docs/native-bridge.md that records what arrives, so
// the end-to-end tests can call commands and read events through WebDriver.
const channel = window.webkit.messageHandlers.kvt;
const state = { events: [], deepLinks: [], clicks: [], info: null };

window.__KVT_BRIDGE__ = {
  receive(message) {
    state.events.push(message);
  },
};
window.addEventListener('deep-link-url', (e) => state.deepLinks.push(e.detail));
// Registered after the opener's watcher, so it sees whether the click was taken over.
window.addEventListener('click', (e) => {
  state.clicks.push({ prevented: e.defaultPrevented, alt: e.altKey });
  e.preventDefault();
});

// Answers the reply object itself: {ok: true, value} or {ok: false, error}.
async function call(cmd, args) {
  return channel.postMessage(args === undefined ? { cmd } : { cmd, args });
}

// The bridge's rejecting form: a failure's reason is the plain error text.
async function invoke(cmd, args) {
  const reply = await call(cmd, args);
  if (!reply.ok) throw reply.error;
  return reply.value;
}

window.kvtTest = { state, call, invoke };
const ready = await channel.postMessage({ ready: true });
state.info = ready;
document.getElementById('status').textContent = `ready ${state.info.label}`;
