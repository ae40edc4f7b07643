// The discussion room's controller in Chromium: the demo forum's discussion
// room opened by a guest, a member and a moderator on the shipped site. The
// toolbar offers what the mask and the mode allow, a header click asks the
// list for the column and direction, the toolbar's forms reach the server,
// a blocked wait window never stops a post, and a resize reloads nothing.
//
// Handlers that answer other frames (list, posting form, deletion) may not
// exist yet: an answer that falls back to the forum's frameset is replaced by
// a small page, the list's one calling the controller back as the list does.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import {
  basicLogin, controller as inController, frameByName, launchBrowser, openPage, startForumSite, toolbarStates as toolbar,
} from './harness.mjs';

const MODERATOR = '268435456';
const READER = '536870912';
const GUEST = '-2147483648';

function requestFields(request) {
  const url = new URL(request.url());
  const fields = Object.fromEntries(url.searchParams);
  if (request.method() === 'POST') {
    const type = request.headers()['content-type'] ?? '';
    if (type.startsWith('application/x-www-form-urlencoded')) {
      Object.assign(fields, Object.fromEntries(new URLSearchParams(request.postData() ?? '')));
    }
  }
  return fields;
}

// Opens the forum page and records every handler request; fills in for the
// handlers that are not there yet.
async function openForum(browser, server, { user, popup = false } = {}) {
  const page = await openPage(browser, null, user ? basicLogin(user) : {});
  page.handlerRequests = [];
  page.dialogs = [];
  // Recorded, then dismissed unless a test's own handler answered it first:
  // an open alert would hold every later script call of the page.
  page.on('dialog', (dialog) => {
    page.dialogs.push(dialog);
    setTimeout(() => dialog.dismiss().catch(() => {}), 0);
  });
  await page.route(`${server.url}/forum**`, async (route) => {
    const request = route.request();
    const fields = requestFields(request);
    if (!('QUERY' in fields) && !request.url().includes('TRAITEMENT')) return route.continue();
    page.handlerRequests.push({ method: request.method(), fields, url: request.url() });
    try {
      const response = await route.fetch();
      const body = await response.text();
      if (!/<FRAMESET/i.test(body)) return await route.fulfill({ response, body });
      let stub = `<html><body><p id="stub">${fields.QUERY ?? ''}</p>`;
      if (fields.QUERY === 'FORUM_MSG_LIST' && fields.REFRESHFRAMES === 'YES') {
        stub += "<script>parent.FPARAM.Affiche_Entete(1 , 1);parent.FPARAM.Affiche_Barre('VISU');</script>";
      }
      return await route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: `${stub}</body></html>` });
    } catch (err) {
      // a page closed while its answer was on the way
      if (!page.isClosed()) throw err;
      return undefined;
    }
  });
  await page.goto(`${server.url}/forum?ID_FORUM=1${popup ? '&POPUP=YES' : ''}`);
  await toolbarDrawn(page);
  await paneLoaded(page, 0);
  return page;
}

// A list that loads, or reloads, asks for the reading pane last: once that
// answer is in FBOTTOM nothing of the room is still on its way, so a test
// neither clicks a toolbar about to be redrawn nor writes into a pane about
// to be replaced.
async function paneLoaded(page, fromIndex) {
  await waitForRequest(page, (r, i) => i >= fromIndex && r.fields.QUERY === 'FORUM_MSG_DISPLAY');
  const bottom = await frameByName(page, 'FBOTTOM');
  await bottom.waitForURL(/QUERY=FORUM_MSG_DISPLAY/, { timeout: 10_000 });
  await bottom.waitForLoadState('load');
  await toolbarDrawn(page);
}

async function closePage(page) {
  await page.unrouteAll({ behavior: 'ignoreErrors' });
  await page.context().close();
}

// Once the list has called back, the toolbar and the headers are drawn.
async function toolbarDrawn(page) {
  const header = await frameByName(page, 'FHEADER');
  await header.locator('form[name=NEW_MESSAGE]').waitFor({ state: 'attached', timeout: 15_000 });
  const columns = await frameByName(page, 'FCOLUMNS');
  await columns.locator('form[name=SHOW_MESSAGES]').waitFor({ state: 'attached', timeout: 15_000 });
  return header;
}

async function selectMessage(page, id) {
  await inController(page, (msg) => {
    document.Info.ID_MSG_PARENT.value = msg;
    Affiche_Barre('VISU');
  }, id);
}

async function waitForRequest(page, predicate, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = page.handlerRequests.find(predicate);
    if (found) return found;
    if (Date.now() > deadline) {
      throw new Error(`no such request; seen: ${JSON.stringify(page.handlerRequests.map((r) => r.fields))}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Reopens the controller page in FPARAM as the room selection would, with
// the request fields given (the mask as a client may send it).
async function reopenController(page, server, fields) {
  const param = await frameByName(page, 'FPARAM');
  const query = new URLSearchParams({ QUERY: 'FORUM_MSG_PARAM', FORUM: '1', ID_ROOM: '1', ID_AUTHOR: '1', ...fields });
  const before = page.handlerRequests.length;
  await param.goto(`${server.url}/forum?${query}`);
  await waitForRequest(page, (r, i) => i >= before && r.fields.QUERY === 'FORUM_MSG_LIST');
  const header = await frameByName(page, 'FHEADER');
  await header.waitForFunction((mask) => document.NEW_MESSAGE && document.NEW_MESSAGE.ACCESSMASK.value === mask,
    fields.ACCESSMASK ?? '');
}

describe('discussion room controller', () => {
  let server;
  let browser;
  const member = { name: 'member', password: 'member-pass' };
  const boss = { name: 'boss', password: 'boss-pass' };

  before(async () => {
    server = await startForumSite({
      users: { member: member.password, boss: boss.password },
      config: { Moderators: 'boss', ModeratorMask: MODERATOR },
    });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  // mode: the toolbar mode; selected: a message chosen in the list.
  const toolbarCases = [
    { who: 'guest', user: null, mask: GUEST, steps: [
      { mode: 'VISU', selected: false, want: { 'New Subject': 'inactive', Send: 'inactive', Reply: 'inactive' } },
      { mode: 'VISU', selected: true, want: { 'New Subject': 'inactive', Send: 'inactive', Reply: 'inactive' } },
      { mode: 'NEW', selected: true, want: { 'New Subject': 'inactive', Send: 'inactive', Reply: 'inactive' } },
    ] },
    { who: 'member', user: member, mask: '0', steps: [
      { mode: 'VISU', selected: false, want: { 'New Subject': 'active', Send: 'inactive', Reply: 'inactive' } },
      { mode: 'VISU', selected: true, want: { 'New Subject': 'active', Send: 'inactive', Reply: 'active' } },
      { mode: 'NEW', selected: true, want: { 'New Subject': 'active', Send: 'active', Reply: 'inactive' } },
    ] },
    { who: 'moderator', user: boss, mask: MODERATOR, steps: [
      { mode: 'VISU', selected: false, want: { 'New Subject': 'active', Send: 'inactive', Reply: 'inactive', Delete: 'inactive' } },
      { mode: 'VISU', selected: true, want: { 'New Subject': 'active', Send: 'inactive', Reply: 'active', Delete: 'active' } },
      { mode: 'NEW', selected: true, want: { 'New Subject': 'active', Send: 'active', Reply: 'inactive', Delete: 'inactive' } },
    ] },
  ];
  for (const { who, user, mask, steps } of toolbarCases) {
    test(`toolbar of a ${who} follows the mode and the selection`, async () => {
      const page = await openForum(browser, server, { user });
      try {
        const info = await inController(page, () => ({
          mask: document.Info.ACCESSMASK.value, state: document.Info.STATE.value, parent: document.Info.ID_MSG_PARENT.value,
        }));
        assert.deepEqual(info, { mask, state: 'VISU', parent: '0' });
        for (const { mode, selected, want } of steps) {
          await inController(page, ({ m, s }) => {
            document.Info.ID_MSG_PARENT.value = s ? 1 : 0;
            Affiche_Barre(m);
          }, { m: mode, s: selected });
          assert.deepEqual(await toolbar(page), want, `${mode}, selected ${selected}`);
          assert.equal(await inController(page, () => document.Info.STATE.value), mode);
        }
        assert.deepEqual(page.scriptErrors, []);
      } finally {
        await closePage(page);
      }
    });
  }

  test('a reader mask may open the reply form but never send; status 3 takes no new posts', async () => {
    const page = await openForum(browser, server, { user: boss });
    try {
      await reopenController(page, server, { ACCESSMASK: READER });
      await selectMessage(page, 1);
      assert.deepEqual(await toolbar(page), { 'New Subject': 'inactive', Send: 'inactive', Reply: 'active' });
      // What the Reply link runs, with the state read in the same turn: the
      // form it asks for sets the state to "NEW" as soon as it has loaded.
      const header = await frameByName(page, 'FHEADER');
      assert.equal(await header.locator('a[href="javascript:parent.FPARAM.Repondre();"]').count(), 1);
      assert.equal(await inController(page, () => { Repondre(); return document.Info.STATE.value; }), 'REPLY');
      const reply = await waitForRequest(page, (r) => r.fields.QUERY === 'FORUM_MSG_NEW');
      assert.equal(reply.method, 'POST');
      assert.equal(reply.fields.ID_MSG_PARENT, '1');
      assert.equal(reply.fields.ACCESSMASK, READER);
      await inController(page, () => Affiche_Barre('NEW'));
      assert.equal((await toolbar(page)).Send, 'inactive');

      await setForumStatus(server, 3);
      try {
        await reopenController(page, server, { ACCESSMASK: MODERATOR, ID_FORUM_STATUS: '2' });
        await selectMessage(page, 1);
        assert.deepEqual(await toolbar(page), { 'New Subject': 'inactive', Send: 'inactive', Reply: 'active', Delete: 'active' });
        await inController(page, () => Affiche_Barre('NEW'));
        assert.deepEqual(await toolbar(page), { 'New Subject': 'inactive', Send: 'inactive', Reply: 'inactive', Delete: 'inactive' });
      } finally {
        await setForumStatus(server, 2);
      }
      assert.deepEqual(page.scriptErrors, []);
    } finally {
      await closePage(page);
    }
  });

  test('POPUP YES adds Close; any other spelling does not', async () => {
    for (const [popup, close] of [['YES', true], ['yes', false], ['', false]]) {
      const page = await openForum(browser, server, { user: member });
      try {
        await reopenController(page, server, { ACCESSMASK: '0', POPUP: popup });
        assert.equal((await toolbar(page)).Close, close ? 'active' : undefined, `POPUP '${popup}'`);
      } finally {
        await closePage(page);
      }
    }
  });

  test('a header click sorts by that column: same column flips, another starts descending', async () => {
    const page = await openForum(browser, server, { user: member });
    try {
      const columns = await frameByName(page, 'FCOLUMNS');
      const arrows = () => columns.evaluate(() => [1, 2, 3].map((n) => document.images[`img${n}`].src.split('/').pop()));
      // The settings' order: the date column, descending.
      assert.deepEqual(await arrows(), ['null.gif', 'null.gif', 'sort_down.gif']);
      assert.match(await columns.locator('td').first().textContent(), /\[ 1 Subject, 1 answer \]/);

      const clicks = [
        { column: 2, senstri: '0', arrows: ['null.gif', 'sort_down.gif', 'null.gif'] },
        { column: 2, senstri: '1', arrows: ['null.gif', 'sort_up.gif', 'null.gif'] },
        { column: 2, senstri: '0', arrows: ['null.gif', 'sort_down.gif', 'null.gif'] },
        { column: 1, senstri: '0', arrows: ['sort_down.gif', 'null.gif', 'null.gif'] },
        { column: 1, senstri: '1', arrows: ['sort_up.gif', 'null.gif', 'null.gif'] },
        { column: 3, senstri: '0', arrows: ['null.gif', 'null.gif', 'sort_down.gif'] },
      ];
      await (await frameByName(page, 'FPARAM')).fill('input[type=text][name=CRITERIA]', 'find me');
      for (const { column, senstri, arrows: want } of clicks) {
        const before = page.handlerRequests.length;
        await columns.click(`a[href="JavaScript:parent.FPARAM.actionTri(${column});"]`);
        const sort = await waitForRequest(page, (r, i) => i >= before && r.fields.QUERY === 'FORUM_MSG_LIST');
        assert.equal(sort.method, 'POST');
        assert.deepEqual(
          { TRI: sort.fields.TRI, SENSTRI: sort.fields.SENSTRI, ACTIONTRI: sort.fields.ACTIONTRI, ID_FORUM: sort.fields.ID_FORUM,
            ID_ROOM: sort.fields.ID_ROOM, CRITERIA: sort.fields.CRITERIA, LISTEEXP: sort.fields.LISTEEXP },
          { TRI: String(column), SENSTRI: senstri, ACTIONTRI: '1', ID_FORUM: '1', ID_ROOM: '1', CRITERIA: 'find me', LISTEEXP: '' });
        for (const absent of ['PAGE', 'INIT', 'REFRESHFRAMES', 'ACCESSMASK', 'POPUP']) assert.ok(!(absent in sort.fields), absent);
        assert.deepEqual(await inController(page, () => [document.Info.TRI.value, document.Info.SENSTRI.value]),
          [String(column), senstri]);
        await (await frameByName(page, 'FLIST')).waitForLoadState('load');
        assert.deepEqual(await arrows(), want, `after clicking column ${column}`);
      }
      // A list without threads gives headers without sort links.
      await inController(page, () => Affiche_Entete(0, 0));
      assert.equal(await columns.locator('a').count(), 0);
      assert.match(await columns.locator('td').first().textContent(), /\[ 0 Subject, 0 answer \]/);
      assert.deepEqual(page.scriptErrors, []);
    } finally {
      await closePage(page);
    }
  });

  test('Delete asks first and posts the selected message; New asks for an empty form', async () => {
    const page = await openForum(browser, server, { user: boss });
    try {
      const header = await frameByName(page, 'FHEADER');
      await selectMessage(page, 2);
      page.once('dialog', (d) => d.dismiss());
      await header.click('a[href="javascript:parent.FPARAM.Supprimer()"]');
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(page.handlerRequests.filter((r) => r.fields.QUERY === 'FORUM_MSG_DEL').length, 0);
      page.once('dialog', (d) => {
        assert.equal(d.message(), 'Are you sure you want to delete ?');
        d.accept();
      });
      await header.click('a[href="javascript:parent.FPARAM.Supprimer()"]');
      const del = await waitForRequest(page, (r) => r.fields.QUERY === 'FORUM_MSG_DEL');
      assert.deepEqual({ m: del.method, id: del.fields.ID_MESSAGE, f: del.fields.ID_FORUM, r: del.fields.ID_ROOM, a: del.fields.ACCESSMASK },
        { m: 'POST', id: '2', f: '1', r: '1', a: MODERATOR });
      // The delete's answer reloads the list, which redraws the toolbar.
      await paneLoaded(page, page.handlerRequests.indexOf(del) + 1);

      await selectMessage(page, 2);
      await header.click('a[href="javascript:parent.FPARAM.NouveauMessage();"]');
      const form = await waitForRequest(page, (r) => r.fields.QUERY === 'FORUM_MSG_NEW');
      assert.equal(form.fields.ID_MSG_PARENT, '0');
      assert.equal(await inController(page, () => document.Info.ID_MSG_PARENT.value), '0');
      assert.deepEqual(page.scriptErrors, []);
    } finally {
      await closePage(page);
    }
  });

  // A posting form with a chosen file, as the posting handler writes it.
  async function writePostingForm(page) {
    const bottom = await frameByName(page, 'FBOTTOM');
    await bottom.evaluate((action) => {
      document.open();
      document.write(`<html><body><form name="Data" method="POST" enctype="multipart/form-data" action="${action}" target="FBOTTOM">
          <input type="hidden" name="ID_MSG_PARENT" value=""><input type="hidden" name="ID_AUTHOR" value="">
          <input type="text" name="SUBJECT" value="s"><textarea name="BODY">b</textarea><input type="file" name="FILENAME"></form>
          <script>function VerifParam() { return true; }</script></body></html>`);
      document.close();
    }, '/forum?QUERY=FORUM_MSG_NEW&TRAITEMENT=YES&ID_FORUM=1&ID_ROOM=1');
    await bottom.setInputFiles('input[name=FILENAME]', { name: 'note.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
  }

  test('with a file chosen, Send opens the wait window and HideWaitPost closes it', async () => {
    const page = await openForum(browser, server, { user: member });
    try {
      await writePostingForm(page);
      // The post's answer is held back, so the window stays while it is on the way.
      await page.route(/TRAITEMENT=YES/, () => {});
      await inController(page, () => {
        document.Info.ID_MSG_PARENT.value = 0;
        Affiche_Barre('NEW');
      });
      const popup = page.waitForEvent('popup');
      await (await frameByName(page, 'FHEADER')).click('a[href="javascript:parent.FPARAM.EnvoyerMessage()"]');
      const wait = await popup;
      await wait.waitForFunction(() => document.body && document.body.textContent.includes('Upload...'));
      assert.match(await wait.locator('img').getAttribute('src'), /wait\.gif$/);
      assert.equal(await inController(page, () => top.waitWin !== null && !top.waitWin.closed), true);
      await inController(page, () => HideWaitPost());
      await wait.waitForEvent('close');
      assert.equal(await inController(page, () => top.waitWin), null);
      assert.deepEqual(page.scriptErrors, []);
    } finally {
      await closePage(page);
    }
  });

  test('a blocked wait window never stops a post, and a second Send within a second does nothing', async () => {
    const page = await openForum(browser, server, { user: member });
    try {
      await writePostingForm(page);
      await inController(page, () => {
        window.open = () => null;   // the browser's pop-up blocker
        document.Info.ID_MSG_PARENT.value = 1;
        Affiche_Barre('NEW');
      });
      const header = await frameByName(page, 'FHEADER');
      const send = header.locator('a[href="javascript:parent.FPARAM.EnvoyerMessage()"]');
      await send.click();
      await send.click({ timeout: 2000 }).catch(() => {});   // the toolbar may be gone already
      const post = await waitForRequest(page, (r) => r.url.includes('TRAITEMENT=YES'));
      assert.equal(post.method, 'POST');
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(page.handlerRequests.filter((r) => r.url.includes('TRAITEMENT=YES')).length, 1);
      assert.equal(await inController(page, () => top.waitWin), null);
      assert.deepEqual(page.scriptErrors, []);
    } finally {
      await closePage(page);
    }
  });

  test('resizing the window reloads nothing and keeps a half-typed text', async () => {
    const page = await openForum(browser, server, { user: member });
    try {
      const bottom = await frameByName(page, 'FBOTTOM');
      await bottom.evaluate(() => {
      document.open();
      document.write('<html><body><textarea id="draft"></textarea></body></html>');
      document.close();
      });
      await bottom.fill('#draft', 'half a message');
      await inController(page, () => { window.roomMarker = 'still here'; });
      const before = page.handlerRequests.length;
      let navigations = 0;
      page.on('framenavigated', () => { navigations += 1; });
      for (const size of [{ width: 700, height: 500 }, { width: 1300, height: 900 }, { width: 900, height: 650 }]) {
        await page.setViewportSize(size);
        await new Promise((r) => setTimeout(r, 300));
      }
      assert.equal(navigations, 0);
      assert.equal(page.handlerRequests.length, before);
      assert.equal(await inController(page, () => window.roomMarker), 'still here');
      assert.equal(await bottom.inputValue('#draft'), 'half a message');
    } finally {
      await closePage(page);
    }
  });

  test('request texts with quotes and markup come back whole and run nothing', async () => {
    const page = await openForum(browser, server, { user: member });
    try {
      const hostile = `x'"><img src=x onerror="window.hit=1"></script><script>window.hit=2</script>\\`;
      await reopenController(page, server, { ACCESSMASK: hostile, POPUP: hostile, ID_AUTHOR: '3;window.hit=3' });
      const state = await inController(page, () => ({
        mask: document.Info.ACCESSMASK.value, popup: document.Info.POPUP.value, author: document.Info.ID_AUTHOR.value,
        list: document.FORMLIST.ACCESSMASK.value, hit: window.hit ?? null,
      }));
      assert.deepEqual(state, { mask: hostile, popup: hostile, author: '0', list: hostile, hit: null });
      const header = await frameByName(page, 'FHEADER');
      const forms = await header.evaluate(() => ({
        newMask: document.NEW_MESSAGE.ACCESSMASK.value, newPopup: document.NEW_MESSAGE.POPUP.value,
        delMask: document.DEL_MESSAGE.ACCESSMASK.value, hit: window.hit ?? null, images: document.images.length,
      }));
      assert.equal(forms.newMask, hostile);
      assert.equal(forms.newPopup, hostile);
      assert.equal(forms.delMask, hostile);
      assert.equal(forms.hit, null);
      // A mask that is no number is the guest's: nothing can be posted.
      assert.deepEqual(await toolbar(page), { 'New Subject': 'inactive', Send: 'inactive', Reply: 'inactive' });
      await new Promise((r) => setTimeout(r, 200));
      assert.deepEqual(page.dialogs.map((d) => d.message()), []);
      assert.deepEqual(page.scriptErrors, []);
    } finally {
      await closePage(page);
    }
  });

  test('the room selector reopens the room through the room selection', async () => {
    const page = await openForum(browser, server, { user: member });
    try {
      const param = await frameByName(page, 'FPARAM');
      const options = await param.locator('select[name=ID_ROOM] option').evaluateAll((os) => os.map((o) => [o.value, o.textContent, o.selected]));
      assert.deepEqual(options, [['1', 'General discussion', true], ['2', 'Shared files', false]]);
      await param.selectOption('select[name=ID_ROOM]', '2');
      const selection = await waitForRequest(page, (r) => r.fields.QUERY === 'SET_ROOM' && r.fields.ID_ROOM === '2');
      assert.equal(selection.method, 'GET');
      assert.equal(selection.fields.ID_MSG_PARENT, '0');
      assert.equal(selection.fields.FORUM, '1');
      await waitForRequest(page, (r) => r.fields.QUERY === 'FORUM_LINK_PARAM' && r.fields.ID_ROOM === '2');
    } finally {
      await closePage(page);
    }
  });

  test('a search asks the list for the matching threads of the selected room', async () => {
    const page = await openForum(browser, server, { user: member });
    try {
      const param = await frameByName(page, 'FPARAM');
      await selectMessage(page, 1);
      await param.fill('input[type=text][name=CRITERIA]', 'hello');
      const before = page.handlerRequests.length;
      await param.click('a[href="javascript:finder();"]');
      const search = await waitForRequest(page, (r, i) => i >= before && r.fields.QUERY === 'FORUM_MSG_LIST');
      assert.deepEqual(
        { c: search.fields.CRITERIA, room: search.fields.ID_ROOM, init: search.fields.INIT, page: search.fields.PAGE, refresh: search.fields.REFRESHFRAMES },
        { c: 'hello', room: '1', init: '1', page: '', refresh: 'YES' });
      assert.ok(!('TRI' in search.fields) && !('SENSTRI' in search.fields));
      assert.equal(await inController(page, () => document.Info.ID_MSG_PARENT.value), '0');
    } finally {
      await closePage(page);
    }
  });
});

// The forum's status, changed in its database while the server runs.
async function setForumStatus(server, status) {
  const file = path.join(server.dir, 'forum.db');
  const result = spawnSync('sqlite3', [file, `UPDATE FORUM SET ID_FORUM_STATUS=${status} WHERE ID_FORUM=1;`], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
}
