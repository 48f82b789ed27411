// Drives one browser for the end-to-end tests: reads one JSON command per line on standard input and
// answers each with a line "reply ID {json}" on standard output ({"error": text} when it failed).
//   {"id": 1, "op": "launch", "browser": "chromium", "url": "http://...", "locale": "en-US", "clock": false}
//   {"id": 2, "op": "fill", "selector": "#peer-id", "text": "222 222 222"}
// A launch may also name "headless": false (a window on $DISPLAY), extra Chromium "args", "permissions" for
// the page (such as "clipboard-read"), and width 0 for a page as large as its window.
// The operations are below; selectors are Playwright's.
import { createInterface } from "node:readline";
import playwright from "playwright-core";

const { chromium } = playwright;

let browser = null;
let page = null;

const operations = {
  async launch({ browser: kind, url, locale, clock, width = 800, height = 500, headless = true, args = [],
                 permissions = [] }) {
    if (kind === "firefox") {
      // Debian's Firefox has no Juggler (Playwright's own protocol patch): it is driven over WebDriver BiDi.
      browser = await playwright._bidiFirefox.launch({
        executablePath: "/usr/bin/firefox-esr",
        headless: true,
        firefoxUserPrefs: { "media.peerconnection.ice.loopback": true, "media.peerconnection.ice.obfuscate_host_addresses": false },
      });
    } else {
      browser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        headless,
        // ICE on loopback with raw addresses, as the app's side of the tests uses.
        args: ["--allow-loopback-in-peer-connection", "--disable-features=WebRtcHideLocalIpsWithMdns", ...args],
      });
    }
    const context = await browser.newContext({ locale, viewport: width > 0 ? { width, height } : null, permissions });
    page = await context.newPage();
    page.on("console", (message) => process.stderr.write(`page: ${message.type()}: ${message.text()}\n`));
    page.on("pageerror", (error) => process.stderr.write(`page error: ${error.message}\n`));
    if (clock) await page.clock.install();
    const response = await page.goto(url);
    return { status: response?.status() ?? 0, version: browser.version() };
  },
  fill: ({ selector, text }) => page.fill(selector, text),
  click: ({ selector }) => page.click(selector),
  focus: ({ selector }) => page.focus(selector),
  press: ({ key }) => page.keyboard.press(key),
  down: ({ key }) => page.keyboard.down(key),
  up: ({ key }) => page.keyboard.up(key),
  type: ({ text }) => page.keyboard.type(text, { delay: 20 }),
  text: ({ selector }) => page.textContent(selector),
  // Waits until the element's text contains `contains`; answers with the text.
  async waitText({ selector, contains, timeout = 20000 }) {
    await page.waitForFunction(
      ([s, c]) => (document.querySelector(s)?.textContent ?? "").includes(c), [selector, contains], { timeout });
    return page.textContent(selector);
  },
  async waitVisible({ selector, timeout = 20000 }) {
    await page.waitForSelector(selector, { state: "visible", timeout });
  },
  eval: ({ expression }) => page.evaluate(expression),
  // Polls an expression until it is truthy (the page's policy forbids eval, which waitForFunction needs for text).
  async waitFor({ expression, timeout = 20000 }) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await page.evaluate(expression);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${expression}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  },
  async box({ selector }) {
    return page.locator(selector).boundingBox();
  },
  mouse: async ({ action, x, y, button = "left", clickCount = 1 }) => {
    if (action === "move") return page.mouse.move(x, y);
    if (action === "down") return page.mouse.down({ button, clickCount });
    if (action === "up") return page.mouse.up({ button, clickCount });
    if (action === "wheel") return page.mouse.wheel(x, y);
    throw new Error(`no mouse action ${action}`);
  },
  fastForward: ({ ms }) => page.clock.fastForward(ms),
  // Chromium's window in full screen, without the browser's own bars (headless: false).
  async fullscreen() {
    const session = await page.context().newCDPSession(page);
    const { windowId } = await session.send("Browser.getWindowForTarget");
    await session.send("Browser.setWindowBounds", { windowId, bounds: { windowState: "fullscreen" } });
    return true;
  },
  async screenshot({ path }) {
    await page.screenshot({ path });
  },
  async close() {
    await browser?.close();
    browser = null;
  },
};

const lines = createInterface({ input: process.stdin });
let queue = Promise.resolve();
lines.on("line", (line) => {
  queue = queue.then(async () => {
    let command;
    try {
      command = JSON.parse(line);
      const result = await operations[command.op](command);
      process.stdout.write(`reply ${command.id} ${JSON.stringify({ result: result ?? null })}\n`);
    } catch (error) {
      process.stdout.write(`reply ${command?.id ?? 0} ${JSON.stringify({ error: String(error?.message ?? error) })}\n`);
    }
  });
});
lines.on("close", () => queue.then(() => browser?.close()).then(() => process.exit(0)));
