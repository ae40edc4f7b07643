// A posting form open in the pane while the list changes under it, in both
// rooms, in Chromium on the shipped site: a sort, a page change and a search
// keep the form with what was typed, the toolbar stays in its posting state
// (Send active, New inactive) whenever the pane holds the form, and Send then
// stores what the form holds, a reply under the message it answers.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  basicLogin, chooseRoom, frameByName, inFrame, keepDialogs, launchBrowser, openPage, recountSite, siteSql, startForumSite,
  toolbarStates as toolbar, waitFor,
} from './harness.mjs';

const PAGE_SIZE = 3;
const q = (text) => `'${text.replaceAll("'", "''")}'`;

// Eight threads in the discussion room and eight web links in the file room,
// by the demo member, so both lists have three pages.
function roomRows() {
  const lines = ['DELETE FROM ROOM_MESSAGE;', 'DELETE FROM MESSAGE;'];
  for (let i = 1; i <= 8; i += 1) {
    const id = 100 + i;
    const date = `2024-04-0${i} 10:00:00`;
    lines.push(`INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY, DATE_CREATION, NOTIFICATION, APPROVED) VALUES (${id}, NULL, ${id}, 1, ${q(`Topic ${i}`)}, ${q(`Body ${i}`)}, '${date}', 'N', NULL);`);
    lines.push(`INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, ${id});`);
    lines.push(`INSERT INTO LINK (ID_LINK, ID_AUTHOR, DESCRIPTION, HREF, DATE_UPDATE) VALUES (${300 + i}, 1, ${q(`Entry ${i}`)}, 'https://example.test/${i}', '${date}');`);
    lines.push(`INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (2, ${300 + i});`);
  }
  // The newest thread has a reply, so its reply tree opens and closes.
  lines.push("INSERT INTO MESSAGE (ID_MESSAGE, ID_MESSAGE_PARENT, ID_MESSAGE_ROOT, ID_AUTHOR, SUBJECT, BODY, DATE_CREATION, NOTIFICATION, APPROVED) VALUES (150, 108, 108, 1, 'Re: Topic 8', 'A reply', '2024-04-09 10:00:00', 'N', NULL);");
  lines.push('INSERT INTO ROOM_MESSAGE (ID_ROOM, ID_MESSAGE) VALUES (1, 150);');
  return lines.join('\n');
}

function sqlScript(server, text) {
  const run = spawnSync('sqlite3', ['-batch', '-bail', path.join(server.dir, 'forum.db')], { input: text, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
}

// Requests of the page under way: the list asks for the pane only once it
// has loaded, so the room is still only when nothing is under way for a
// while and every frame has loaded.
function trackRequests(page) {
  page.pending = new Set();
  page.on('request', (r) => page.pending.add(r));
  page.on('requestfinished', (r) => page.pending.delete(r));
  page.on('requestfailed', (r) => page.pending.delete(r));
}

async function settled(page) {
  let quietSince = 0;
  await waitFor(async () => {
    const loaded = [];
    for (const name of ['FPARAM', 'FHEADER', 'FLIST', 'FBOTTOM']) {
      loaded.push(await inFrame(page, name, () => document.readyState === 'complete'));
    }
    if (page.pending.size > 0 || loaded.includes(false)) { quietSince = 0; return false; }
    if (!quietSince) quietSince = Date.now();
    return Date.now() - quietSince >= 400;
  }, 'the room to settle');
}

// A list action: the list frame gets a new document, then the room settles.
async function listReloads(page, action) {
  await inFrame(page, 'FLIST', () => { window.beforeAction = true; });
  await action();
  await waitFor(() => inFrame(page, 'FLIST', () => !window.beforeAction && document.readyState === 'complete'),
    'the list to reload');
  await settled(page);
}

// What the pane holds: the posting form's fields, or null.
async function paneForm(page, fields) {
  return inFrame(page, 'FBOTTOM', (names) => {
    const form = document.Data;
    if (!form || typeof VerifParam !== 'function') return null;
    return Object.fromEntries(names.map((n) => [n, form[n] ? form[n].value : null]));
  }, fields);
}

async function openRoom(browser, server, user, fileRoom, contextOptions = {}) {
  const page = await openPage(browser, null, { ...basicLogin(user), ...contextOptions });
  trackRequests(page);
  keepDialogs(page);
  await page.goto(`${server.url}/forum?ID_FORUM=1`);
  await waitFor(() => inFrame(page, 'FPARAM', () => document.Info.STATE.value === 'VISU'), 'the discussion room');
  await settled(page);
  if (fileRoom) {
    await chooseRoom(page, 'Shared files');
    await waitFor(() => inFrame(page, 'FLIST', () => !!document.DISP && document.readyState === 'complete'), 'the file list');
    await settled(page);
  }
  return page;
}

async function click(page, caption) {
  const header = await frameByName(page, 'FHEADER');
  await header.locator('td[width="80"] a', { hasText: caption }).click();
}

// The toolbar agrees with the pane: with the form there, Send is active (and
// the file room's New File waits, the discussion room's New Subject starts
// afresh); without it, Send is not active and New is.
async function assertToolbarMatchesPane(page, { newCaption, newWithForm, fields, typed, what }) {
  const form = await paneForm(page, fields);
  const buttons = await toolbar(page);
  if (form) {
    assert.equal(buttons.Send, 'active', `${what}: the pane holds the form, so Send is active`);
    assert.equal(buttons[newCaption], newWithForm, `${what}: ${newCaption} with the form open`);
  } else {
    assert.notEqual(buttons.Send, 'active', `${what}: no form in the pane, so Send is not active`);
    assert.equal(buttons[newCaption], 'active', `${what}: no form in the pane, so ${newCaption} is active`);
  }
  // The typed form is kept: nothing the user wrote is thrown away.
  assert.deepEqual(form, typed, `${what}: the typed form stays in the pane`);
}

describe('the toolbar matches the pane', () => {
  let server;
  let browser;
  const member = { name: 'member', password: 'member-pass' };
  const boss = { name: 'boss', password: 'boss-pass' };

  before(async () => {
    server = await startForumSite({
      users: { member: member.password, boss: boss.password },
      config: { MaxMsgDisp: String(PAGE_SIZE), MaxFileDisp: String(PAGE_SIZE), Moderators: 'boss', ModeratorMask: '268435456' },
    });
    fs.mkdirSync(path.join(server.dir, 'upload', 'Forum1', 'Room2'), { recursive: true });
    sqlScript(server, roomRows());
    recountSite(server);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('file room: a sort, a page change and a search keep the new entry form, and Send stores it', async () => {
    const page = await openRoom(browser, server, member, true);
    await click(page, 'New File');
    await waitFor(() => paneForm(page, ['DESCRIPTION']), 'the posting form');
    await settled(page);
    const typed = { DESCRIPTION: 'Kept through the list', HREF: 'https://example.test/kept' };
    await inFrame(page, 'FBOTTOM', (t) => { document.Data.DESCRIPTION.value = t.DESCRIPTION; document.Data.HREF.value = t.HREF; }, typed);
    const check = (what) => assertToolbarMatchesPane(page, { newCaption: 'New File', newWithForm: 'inactive', fields: ['DESCRIPTION', 'HREF'], typed, what });
    await check('the form open');

    await listReloads(page, () => inFrame(page, 'FPARAM', () => actionTri(1)));
    await check('after a sort');
    await listReloads(page, () => inFrame(page, 'FPARAM', () => actionTri(1)));
    await check('after the sort turned');
    await listReloads(page, () => inFrame(page, 'FLIST', () => ShowPage(2)));
    assert.equal(await inFrame(page, 'FLIST', () => document.querySelector('b')?.innerText), '2');
    await check('after a page change');
    await listReloads(page, () => inFrame(page, 'FPARAM', () => { document.FORMMENU.CRITERIA.value = 'Entry'; finder(); }));
    await check('after a search');

    await click(page, 'Send');
    await waitFor(() => siteSql(server, `SELECT COUNT(*) FROM LINK WHERE DESCRIPTION=${q(typed.DESCRIPTION)}`) === '1', 'the entry stored');
    assert.equal(siteSql(server, `SELECT HREF FROM LINK WHERE DESCRIPTION=${q(typed.DESCRIPTION)}`), typed.HREF);
    await settled(page);
    // The pane now shows the stored entry: the toolbar is back to its reading state.
    assert.equal(await paneForm(page, ['DESCRIPTION']), null);
    assert.equal((await toolbar(page))['New File'], 'active');
    assert.notEqual((await toolbar(page)).Send, 'active');
    assert.deepEqual(page.dialogs, []);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('discussion room: the same list changes keep a new subject and a reply, which is stored under its parent', async () => {
    const page = await openRoom(browser, server, member, false);
    const fields = ['SUBJECT', 'BODY'];
    await click(page, 'New Subject');
    await waitFor(() => paneForm(page, fields), 'the posting form');
    await settled(page);
    const typed = { SUBJECT: 'Kept subject', BODY: 'Typed before the list changed' };
    await inFrame(page, 'FBOTTOM', (t) => { document.Data.SUBJECT.value = t.SUBJECT; document.Data.BODY.value = t.BODY; }, typed);
    const check = (what, t = typed) => assertToolbarMatchesPane(page, { newCaption: 'New Subject', newWithForm: 'active', fields, typed: t, what });
    await check('the form open');

    await listReloads(page, () => inFrame(page, 'FPARAM', () => actionTri(1)));
    await check('after a sort');
    await listReloads(page, () => inFrame(page, 'FLIST', () => window.page(2)));
    await check('after a page change');
    await listReloads(page, () => inFrame(page, 'FPARAM', () => { document.FORMMENU.CRITERIA.value = 'Topic'; finder(); }));
    await check('after a search');

    await click(page, 'Send');
    await waitFor(() => siteSql(server, `SELECT COUNT(*) FROM MESSAGE WHERE SUBJECT=${q(typed.SUBJECT)}`) === '1', 'the subject stored');
    assert.equal(siteSql(server, `SELECT COALESCE(ID_MESSAGE_PARENT, 0) FROM MESSAGE WHERE SUBJECT=${q(typed.SUBJECT)}`), '0');
    await settled(page);

    // A reply to a thread of the first page, then the list changes under it.
    const parentId = await inFrame(page, 'FLIST', () =>
      Number(document.querySelector('a[href^="javascript:dm("]').getAttribute('href').match(/\d+/)[0]));
    await inFrame(page, 'FLIST', (id) => dm(id, true), parentId);
    await settled(page);
    await click(page, 'Reply');
    await waitFor(() => paneForm(page, fields), 'the reply form');
    await settled(page);
    const reply = await paneForm(page, fields);
    reply.BODY = 'A reply that must stay a reply';
    await inFrame(page, 'FBOTTOM', (b) => { document.Data.BODY.value = b; }, reply.BODY);
    await check('the reply open', reply);
    await listReloads(page, () => inFrame(page, 'FLIST', () => window.page(2)));
    await check('the reply after a page change', reply);
    await listReloads(page, () => inFrame(page, 'FPARAM', () => { document.FORMMENU.CRITERIA.value = 'Topic'; finder(); }));
    await check('the reply after a search', reply);

    await click(page, 'Send');
    await waitFor(() => siteSql(server, `SELECT COUNT(*) FROM MESSAGE WHERE BODY=${q(reply.BODY)}`) === '1', 'the reply stored');
    assert.equal(siteSql(server, `SELECT ID_MESSAGE_PARENT FROM MESSAGE WHERE BODY=${q(reply.BODY)}`), String(parentId));
    assert.deepEqual(page.dialogs, []);
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('Send with no form in the pane draws the toolbar again instead of doing nothing', async () => {
    for (const fileRoom of [true, false]) {
      const page = await openRoom(browser, server, member, fileRoom);
      // A toolbar left in its posting state over a pane without the form.
      await inFrame(page, 'FPARAM', () => Affiche_Barre('NEW'));
      assert.equal((await toolbar(page)).Send, 'active');
      assert.equal(await paneForm(page, ['DESCRIPTION']), null);
      await click(page, 'Send');
      await waitFor(async () => (await toolbar(page)).Send === 'inactive', 'Send to show that nothing can be sent', 5_000);
      assert.equal((await toolbar(page))[fileRoom ? 'New File' : 'New Subject'], 'active');
      assert.deepEqual(page.scriptErrors, []);
      await page.context().close();
    }
  });

  test('discussion room, reply trees opened in the browser: closing the tree of the answered thread keeps Send', async () => {
    // Only an old browser's agent gets the reply trees that open and close in the page.
    const page = await openRoom(browser, server, member, false, { userAgent: 'Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)' });
    const link = await inFrame(page, 'FLIST', () => {
      const a = document.querySelector('a[href^="javascript:collapse("]');
      return a ? a.getAttribute('href') : null;
    });
    assert.ok(link, 'the list shows a reply tree that opens in the page');
    const [pageNumber, threadId] = link.match(/collapse\((\d+),(\d+)/).slice(1).map(Number);
    await inFrame(page, 'FLIST', (id) => dm(id, true), threadId);
    await settled(page);
    await click(page, 'Reply');
    await waitFor(() => paneForm(page, ['BODY']), 'the reply form');
    await settled(page);
    await inFrame(page, 'FBOTTOM', () => { document.Data.BODY.value = 'Under the closed tree'; });
    const reply = await paneForm(page, ['SUBJECT', 'BODY']);
    for (const what of ['closed', 'opened again']) {
      await inFrame(page, 'FLIST', ([p, id]) => collapse(p, id, ''), [pageNumber, threadId]);
      await settled(page);
      await assertToolbarMatchesPane(page, { newCaption: 'New Subject', newWithForm: 'active', fields: ['SUBJECT', 'BODY'], typed: reply, what: `the tree ${what}` });
    }
    await click(page, 'Send');
    await waitFor(() => siteSql(server, "SELECT COUNT(*) FROM MESSAGE WHERE BODY='Under the closed tree'") === '1', 'the reply stored');
    assert.equal(siteSql(server, "SELECT ID_MESSAGE_PARENT FROM MESSAGE WHERE BODY='Under the closed tree'"), String(threadId));
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });

  test('discussion room: after a page change Reply and Delete act on the message the pane still shows', async () => {
    const page = await openRoom(browser, server, boss, false);
    const shownId = await inFrame(page, 'FLIST', () =>
      Number(document.querySelector('a[href^="javascript:dm("]').getAttribute('href').match(/\d+/)[0]));
    await inFrame(page, 'FLIST', (id) => dm(id, true), shownId);
    await settled(page);
    const shownSubject = siteSql(server, `SELECT SUBJECT FROM MESSAGE WHERE ID_MESSAGE=${shownId}`);
    assert.ok((await inFrame(page, 'FBOTTOM', () => document.body.innerText)).includes(shownSubject));
    await listReloads(page, () => inFrame(page, 'FLIST', () => window.page(2)));
    // The pane still reads the message, and the toolbar offers what acts on it.
    assert.ok((await inFrame(page, 'FBOTTOM', () => document.body.innerText)).includes(shownSubject));
    const buttons = await toolbar(page);
    assert.equal(buttons.Reply, 'active');
    assert.equal(buttons.Delete, 'active');
    await click(page, 'Reply');
    await waitFor(() => paneForm(page, ['SUBJECT']), 'the reply form');
    assert.equal((await paneForm(page, ['SUBJECT'])).SUBJECT, `Re: ${shownSubject}`);
    await settled(page);
    await inFrame(page, 'FBOTTOM', () => { document.Data.BODY.value = 'Answer after paging'; });
    await click(page, 'Send');
    await waitFor(() => siteSql(server, "SELECT COUNT(*) FROM MESSAGE WHERE BODY='Answer after paging'") === '1', 'the reply stored');
    assert.equal(siteSql(server, "SELECT ID_MESSAGE_PARENT FROM MESSAGE WHERE BODY='Answer after paging'"), String(shownId));
    assert.deepEqual(page.scriptErrors, []);
    await page.context().close();
  });
});
