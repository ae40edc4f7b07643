// Who may frame the forum, as Chromium enforces it: a page of another site
// that frames the posting form and the moderation page (to have them clicked
// under a decoy) gets nothing drawn, while a page of the forum's own site
// frames them as the forum's frameset does.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchBrowser, openPage, startForumSite } from './harness.mjs';

// A frame's document once it has settled: its address and its text.
async function frameDocument(page, name) {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const frame = page.frame({ name });
    if (frame) {
      try {
        await frame.waitForLoadState('load', { timeout: 2_000 });
        return { url: frame.url(), text: await frame.evaluate(() => document.body?.innerText ?? '') };
      } catch (err) {
        // A blocked frame gives way to an error page that cannot be read;
        // any other frame that never loads is a failure, not an empty page.
        if (frame.url().startsWith('chrome-error:')) return { url: frame.url(), text: '' };
        if (Date.now() > deadline) throw err;
        await new Promise((r) => setTimeout(r, 100));
        continue;
      }
    }
    if (Date.now() > deadline) throw new Error(`no frame ${name}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function framingPage(targets) {
  return '<!DOCTYPE html><html><body>' +
    targets.map((t, i) => `<iframe name="F${i}" src="${t}" width="400" height="200"></iframe>`).join('') +
    '</body></html>';
}

describe('framing', () => {
  let server;
  let other;
  let otherUrl;
  let browser;
  let targets;

  before(async () => {
    server = await startForumSite({ users: { boss: 'boss-pass' }, config: { Moderators: 'boss' } });
    targets = [
      `${server.url}/forum?QUERY=FORUM_MSG_NEW&ID_FORUM=1&ID_ROOM=1`,
      `${server.url}/forum?QUERY=FORUM_MSG_LIST&ID_FORUM=1&ID_ROOM=1`,
    ];
    // Another site: another port of loopback is another origin.
    other = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(framingPage(targets));
    });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    otherUrl = `http://127.0.0.1:${other.address().port}/`;
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await new Promise((resolve) => other?.close(resolve));
    await server?.stop();
  });

  test('another site cannot frame the forum', async () => {
    const page = await openPage(browser, otherUrl);
    for (let i = 0; i < targets.length; i++) {
      const { url, text } = await frameDocument(page, `F${i}`);
      assert.ok(!url.startsWith(server.url) || text === '', `${targets[i]} was drawn inside ${otherUrl}: ${text.slice(0, 80)}`);
      assert.equal(text.includes('Tolva'), false, targets[i]);
    }
    await page.context().close();
  });

  test('a page of the forum\'s own site frames it', async () => {
    const page = await openPage(browser, null);
    // The frameset itself, then a page of the site that frames a form.
    await page.goto(`${server.url}/forum?ID_FORUM=1`);
    const list = await frameDocument(page, 'FLIST');
    assert.ok(list.url.startsWith(server.url), list.url);
    await page.route(`${server.url}/framing-probe`, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: framingPage(targets) }));
    await page.goto(`${server.url}/framing-probe`);
    for (let i = 0; i < targets.length; i++) {
      const { url, text } = await frameDocument(page, `F${i}`);
      assert.ok(url.startsWith(server.url), `${targets[i]} -> ${url}`);
      assert.notEqual(text.trim(), '', targets[i]);
    }
    await page.context().close();
  });
});
