// An upload past the server's max_body in Chromium, in both rooms: the
// server does not keep the body, the page runs without it, and the room
// answers as it does for a file over its own limit (MaxFileSize, far larger
// here): its size alert, the toolbar back to the room's state, nothing
// stored, and never the server's bare "Request body too large." page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { frameByName, launchBrowser, openPage, siteSql, startForumSite, waitFor } from './harness.mjs';

const MAX_BODY = 200_000;
const SIZE_ALERT = 'File size exceeds upper limit.';

async function controller(page, fn) {
  return (await frameByName(page, 'FPARAM')).evaluate(fn);
}

async function frameBody(page, name) {
  try {
    return await (await frameByName(page, name)).evaluate(() => (document.body ? document.body.innerText : ''));
  } catch {
    return '';
  }
}

async function toolbarButtons(page) {
  const header = await frameByName(page, 'FHEADER');
  return header.evaluate(() => Array.from(document.querySelectorAll('a[href^="javascript:parent.FPARAM"]'))
    .map((a) => a.innerText.trim()))
    .catch(() => []);
}

describe('an upload past max_body', () => {
  let server;
  let browser;
  const member = { name: 'member', password: 'member-pass' };
  const big = { name: 'big.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(MAX_BODY * 3, 7) };

  before(async () => {
    server = await startForumSite({
      users: { member: member.password },
      config: { max_body: String(MAX_BODY), MaxFileSize: '100000000', MailServerAddress: '127.0.0.1:1' },
    });
    for (const room of ['Room1', 'Room2']) fs.mkdirSync(path.join(server.dir, 'upload', 'Forum1', room), { recursive: true });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  async function openForum() {
    const auth = Buffer.from(`${member.name}:${member.password}`).toString('base64');
    const page = await openPage(browser, null, { extraHTTPHeaders: { Authorization: `Basic ${auth}` } });
    page.dialogs = [];
    page.on('dialog', async (dialog) => { page.dialogs.push(dialog.message()); await dialog.accept(); });
    await page.goto(`${server.url}/forum?ID_FORUM=1`);
    await waitFor(async () => (await frameByName(page, 'FLIST')).evaluate(() => !!document.SHOW_MESSAGES),
      'the discussion list');
    await waitFor(() => controller(page, () => document.Info.STATE.value === 'VISU'), 'the toolbar in VISU');
    await waitFor(async () => (await frameByName(page, 'FBOTTOM')).evaluate(() => typeof fdownload === 'function'),
      'the reading pane');
    return page;
  }

  test('in the discussion room: the size alert, the reading toolbar, nothing stored', async () => {
    const page = await openForum();
    const before = siteSql(server, 'SELECT COUNT(*) FROM MESSAGE');
    const visu = await toolbarButtons(page);
    await controller(page, () => NouveauMessage());
    const form = await frameByName(page, 'FBOTTOM');
    await form.locator('form[name=Data]').waitFor({ state: 'attached', timeout: 15_000 });
    await waitFor(async () => (await toolbarButtons(page)).includes('Send'), 'Send in the toolbar');
    await form.locator('input[name=SUBJECT]').fill('A large attachment');
    await form.locator('textarea[name=BODY]').fill('Typed before the upload');
    await form.locator('input[name=FILENAME]').setInputFiles(big);
    await controller(page, () => { isClicked = false; EnvoyerMessage(); });

    await waitFor(() => page.dialogs.includes(SIZE_ALERT), 'the size alert');
    await waitFor(() => controller(page, () => document.Info.STATE.value === 'VISU'), 'the toolbar back in VISU');
    assert.deepEqual(await toolbarButtons(page), visu);
    assert.ok(!(await toolbarButtons(page)).includes('Send'));
    assert.doesNotMatch(await frameBody(page, 'FBOTTOM'), /Request body too large/);
    assert.equal(siteSql(server, 'SELECT COUNT(*) FROM MESSAGE'), before);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('in the file room: the size alert, the room toolbar, nothing stored', async () => {
    const page = await openForum();
    await controller(page, () => {
      const rooms = document.FORMMENU.ID_ROOM;
      for (let i = 0; i < rooms.options.length; i++) rooms.options[i].selected = rooms.options[i].text === 'Shared files';
      changeRoom();
    });
    await waitFor(() => controller(page, () => !!document.FORMLIST && document.FORMLIST.QUERY.value === 'FORUM_LINK_LIST'),
      'the file room controller');
    await waitFor(async () => (await frameByName(page, 'FLIST')).evaluate(() => !!document.DISP), 'the file list');
    await waitFor(async () => (await frameByName(page, 'FBOTTOM')).evaluate(() => typeof fdownload === 'function'),
      'the detail pane');
    const roomToolbar = await toolbarButtons(page);
    await controller(page, () => NouveauFichier());
    const form = await frameByName(page, 'FBOTTOM');
    await form.locator('form[name=Data]').waitFor({ state: 'attached', timeout: 15_000 });
    await waitFor(async () => (await toolbarButtons(page)).includes('Send'), 'Send in the toolbar');
    await form.locator('input[name=DESCRIPTION]').fill('A large file');
    await form.locator('input[name=FILENAME]').setInputFiles(big);
    await controller(page, () => { isClicked = false; EnvoyerFichier(); });

    await waitFor(() => page.dialogs.includes(SIZE_ALERT), 'the size alert');
    await waitFor(async () => !(await toolbarButtons(page)).includes('Send'), 'Send gone from the toolbar');
    assert.deepEqual(await toolbarButtons(page), roomToolbar);
    assert.doesNotMatch(await frameBody(page, 'FBOTTOM'), /Request body too large/);
    assert.equal(siteSql(server, 'SELECT COUNT(*) FROM LINK'), '0');
    assert.deepEqual(fs.readdirSync(path.join(server.dir, 'upload', 'Forum1', 'Room2')), []);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });
});
