// Posts that are refused for their file name, in Chromium on the shipped
// site: an attachment or a file-room file whose name is longer than the file
// system takes (200 two-byte characters) is answered with the room's length
// alert and the wait window closes; a file-room file whose name is blanks,
// without a link, is told that there is nothing to post. Nothing is stored.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  chooseFileRoom, controller, frameByName, launchBrowser, openForum as requestForum, openPostingForm, roomSettled, siteSql,
  startForumSite, waitFor,
} from './harness.mjs';

const LONG_NAME = 'é'.repeat(200);

// The forum page of a signed-in member once its discussion room has settled;
// every dialog is accepted and kept in page.dialogs.
async function openForum(browser, server, user) {
  const page = await requestForum(browser, server, user);
  await roomSettled(page);
  return page;
}

async function openFileRoom(browser, server, user) {
  const page = await openForum(browser, server, user);
  await chooseFileRoom(page);
  return page;
}

// Sends the form and waits for the wait window it opens to close again.
async function sendThroughWaitWindow(page, send) {
  const popup = page.waitForEvent('popup', { timeout: 10_000 });
  await controller(page, send);
  const waitWin = await popup;
  await waitFor(() => waitWin.isClosed(), 'the wait window to close');
}

describe('posting refusals', () => {
  let server;
  let browser;
  let talk;
  let files;
  const member = { name: 'member', password: 'member-pass' };

  before(async () => {
    server = await startForumSite({ users: { member: member.password }, config: { MailServerAddress: '127.0.0.1:1' } });
    talk = path.join(server.dir, 'upload', 'Forum1', 'Room1');
    files = path.join(server.dir, 'upload', 'Forum1', 'Room2');
    fs.mkdirSync(talk, { recursive: true });
    fs.mkdirSync(files, { recursive: true });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('an attachment name too long for the file system gets the length alert and the form back', async () => {
    const page = await openForum(browser, server, member);
    const messages = siteSql(server, 'SELECT COUNT(*) FROM MESSAGE');
    const form = await openPostingForm(page, () => NouveauMessage());
    await form.locator('input[name=SUBJECT]').fill('Long attachment name');
    await form.locator('textarea[name=BODY]').fill('The body comes back.');
    await form.locator('input[name=FILENAME]').setInputFiles({
      name: LONG_NAME, mimeType: 'text/plain', buffer: Buffer.from('bytes'),
    });
    await sendThroughWaitWindow(page, () => { isClicked = false; EnvoyerMessage(); });
    await waitFor(() => page.dialogs.includes('There is(are) 73 character(s) over the limit.'), 'the length alert');
    const back = await frameByName(page, 'FBOTTOM');
    await waitFor(async () => (await back.locator('textarea[name=BODY]').inputValue()) === 'The body comes back.',
      'the typed body in the form');
    assert.equal(siteSql(server, 'SELECT COUNT(*) FROM MESSAGE'), messages);
    assert.equal(siteSql(server, 'SELECT COUNT(*) FROM LINK'), '0');
    assert.deepEqual(fs.readdirSync(talk), []);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('a file-room name too long for the file system gets the length alert, and a name of blanks nothing to post', async () => {
    const page = await openFileRoom(browser, server, member);
    const openForm = () => openPostingForm(page, () => NouveauFichier());

    let form = await openForm();
    await form.locator('input[name=DESCRIPTION]').fill('Long file name');
    await form.locator('input[name=FILENAME]').setInputFiles({
      name: LONG_NAME, mimeType: 'text/plain', buffer: Buffer.from('bytes'),
    });
    await sendThroughWaitWindow(page, () => { isClicked = false; EnvoyerFichier(); });
    await waitFor(() => page.dialogs.includes('File : There is(are) 73 character(s) over the limit.'), 'the length alert');

    form = await openForm();
    await form.locator('input[name=DESCRIPTION]').fill('Blank file name');
    await form.locator('input[name=FILENAME]').setInputFiles({
      name: '   ', mimeType: 'text/plain', buffer: Buffer.from('bytes'),
    });
    await sendThroughWaitWindow(page, () => { isClicked = false; EnvoyerFichier(); });
    await waitFor(() => page.dialogs.includes('Size cannot be null or/and link cannot be empty.'), 'the nothing-to-post alert');

    assert.equal(siteSql(server, 'SELECT COUNT(*) FROM LINK'), '0');
    assert.deepEqual(fs.readdirSync(files), []);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });
});
