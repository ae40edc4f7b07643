// An upload past the server's max_body in Chromium, in both rooms: the
// server does not keep the body, the page runs without it, and the room
// answers as it does for a file over its own limit (MaxFileSize, far larger
// here): its size alert, the toolbar back to the room's state, nothing
// stored, and never the server's bare "Request body too large." page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  chooseFileRoom, controller, discussionRoomLoaded, frameBodyText as frameBody, launchBrowser, openForum as requestForum,
  openPostingForm, siteSql, startForumSite, toolbarButtons, waitFor,
} from './harness.mjs';

const MAX_BODY = 200_000;
const SIZE_ALERT = 'File size exceeds upper limit.';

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
    const page = await requestForum(browser, server, member);
    await discussionRoomLoaded(page);
    await waitFor(() => controller(page, () => document.Info.STATE.value === 'VISU'), 'the toolbar in VISU');
    return page;
  }

  test('in the discussion room: the size alert, the reading toolbar, nothing stored', async () => {
    const page = await openForum();
    const before = siteSql(server, 'SELECT COUNT(*) FROM MESSAGE');
    const visu = await toolbarButtons(page);
    const form = await openPostingForm(page, () => NouveauMessage());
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
    await chooseFileRoom(page);
    const roomToolbar = await toolbarButtons(page);
    const form = await openPostingForm(page, () => NouveauFichier());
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
