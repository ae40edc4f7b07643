// The upload folder's addresses in Chromium on the shipped site: the file
// room pane's link into the upload folder and its "[Download file]" still
// give the file, a file that waits for approval reaches its author and the
// moderator at its address and nobody else, and a guest who follows such an
// address is offered the sign-in that leads back to it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  basicLogin, chooseFileRoom, discussionRoomLoaded, frameBodyText as frameBody, frameByName, launchBrowser, openForum,
  openPage, recountSite, siteSql, startForumSite, waitFor,
} from './harness.mjs';

const MODERATOR = '268435456';

// The forum page of a signed-in user, switched to the file room "Shared
// files" through the room selector, once its list and pane have answered.
async function openFileRoom(browser, server, user) {
  const page = await openForum(browser, server, user);
  await discussionRoomLoaded(page);
  await chooseFileRoom(page);
  return page;
}

// Opens an entry's pane and returns its link into the upload folder.
async function paneFileLink(page, id, encodedName) {
  await (await frameByName(page, 'FLIST')).evaluate((n) => dispMsg(n), id);
  const bottom = await frameByName(page, 'FBOTTOM');
  const link = bottom.locator(`a[href*="${encodedName}"]`);
  await link.waitFor({ state: 'attached', timeout: 15_000 });
  return { bottom, link };
}

// What the browser shows in the window the pane's link opens.
async function followInNewWindow(page, link) {
  const popup = page.waitForEvent('popup', { timeout: 10_000 });
  await link.click();
  const win = await popup;
  await win.waitForLoadState('load');
  const text = await win.evaluate(() => document.body.innerText);
  await win.close();
  return text;
}

describe('stored files at their addresses', () => {
  let server;
  let browser;
  const ann = { name: 'ann', password: 'ann-pass' };
  const bob = { name: 'bob', password: 'bob-pass' };
  const mod = { name: 'mod', password: 'mod-pass' };
  const address = (name) => `/TolvaForum/upload/Forum1/Room2/${encodeURIComponent(name)}`;

  before(async () => {
    server = await startForumSite({
      users: { ann: ann.password, bob: bob.password, mod: mod.password },
      config: { Moderators: 'mod', ModeratorMask: MODERATOR, MailServerAddress: '127.0.0.1:1', MailServerTimeOut: '1' },
    });
    const room = path.join(server.dir, 'upload', 'Forum1', 'Room2');
    fs.mkdirSync(room, { recursive: true });
    fs.writeFileSync(path.join(room, 'open notes.txt'), 'the open notes');
    fs.writeFileSync(path.join(room, 'waiting.txt'), 'the waiting file');
    // The demo forum made moderated, with an approved entry of bob's and one
    // of ann's that waits.
    siteSql(server, `UPDATE FORUM SET MODERATOR = 'mod@example.test' WHERE ID_FORUM = 1;
      INSERT INTO USERS (ID_USER, USERNAME, LASTNAME) VALUES (2, 'ann', 'ann'), (3, 'bob', 'bob'), (4, 'mod', 'mod');
      INSERT INTO LINK (ID_LINK, ID_AUTHOR, FILENAME, FILESIZE, DESCRIPTION, DATE_CREATION, DATE_UPDATE, APPROVED)
        VALUES (100, 3, 'open notes.txt', 14, 'Open notes', '2024-03-02 10:00:00', '2024-03-02 10:00:00', 'Y'),
               (101, 2, 'waiting.txt', 16, 'Waiting file', '2024-03-02 11:00:00', '2024-03-02 11:00:00', 'N');
      INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, 100), (2, 101);`);
    recountSite(server);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('the pane\'s link into the upload folder and [Download file] give the file', async () => {
    const page = await openFileRoom(browser, server, bob);
    const { bottom, link } = await paneFileLink(page, 100, 'open%20notes.txt');
    assert.equal(await link.getAttribute('href'), address('open notes.txt'));
    assert.equal(await followInNewWindow(page, link), 'the open notes');
    assert.match(await frameBody(page, 'FBOTTOM'), /\[Download file\]/);
    const download = page.waitForEvent('download', { timeout: 10_000 });
    await bottom.evaluate(() => fdownload());
    const saved = await download;
    assert.equal(saved.suggestedFilename(), 'open notes.txt');
    assert.equal(fs.readFileSync(await saved.path(), 'utf8'), 'the open notes');
    assert.deepEqual(page.dialogs, []);
    await page.context().close();
  });

  test('a waiting file reaches its author and the moderator at its address, nobody else', async () => {
    // Its author sees the entry in the pane and follows its link.
    const page = await openFileRoom(browser, server, ann);
    const { link } = await paneFileLink(page, 101, 'waiting.txt');
    assert.equal(await followInNewWindow(page, link), 'the waiting file');
    await page.context().close();

    const opened = async (user) => {
      const tab = await openPage(browser, null, user ? basicLogin(user) : {});
      const answer = await tab.goto(`${server.url}${address('waiting.txt')}`);
      const result = { status: answer.status(), text: await tab.evaluate(() => document.body.innerText), tab };
      return result;
    };
    const moderator = await opened(mod);
    assert.equal(moderator.status, 200);
    assert.equal(moderator.text, 'the waiting file');
    await moderator.tab.context().close();

    const other = await opened(bob);
    assert.equal(other.status, 404);
    assert.doesNotMatch(other.text, /the waiting file/);
    await other.tab.context().close();

    // A guest is told it is not found and offered the sign-in, which leads
    // back to the address; signed in as the moderator, the file comes.
    const guest = await opened(null);
    assert.equal(guest.status, 404);
    assert.doesNotMatch(guest.text, /the waiting file/);
    const context = guest.tab.context();
    await context.setHTTPCredentials({ username: mod.name, password: mod.password });
    await guest.tab.click('#signin');
    await guest.tab.waitForURL(`${server.url}${address('waiting.txt')}`, { timeout: 10_000 });
    await waitFor(async () => (await guest.tab.evaluate(() => document.body.innerText)) === 'the waiting file',
      'the file after the sign-in');
    await context.close();
  });
});
